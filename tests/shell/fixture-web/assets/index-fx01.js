// Stands in for the real entry module: renders the sign-in field the shell
// tests look for.
const app = document.getElementById('app');
const input = document.createElement('input');
input.id = 'homeserver';
app.appendChild(input);
