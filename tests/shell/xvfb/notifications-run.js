// Third start, with a notification daemon on the bus: permission is granted
// without asking, and notifications reach the daemon through both the bridge
// and the page's standard Notification interface.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const shell = window.__velmoShell;
const granted = await shell.invoke('notification.isPermissionGranted');
const answer = await shell.invoke('notification.requestPermission');
await shell.invoke('notification.show', { title: 'Bridge title', body: 'Bridge body' });
const shown = await new Promise((resolve) => {
  const n = new Notification('Ann in #general', { body: 'hi <b>all</b> & welcome' });
  n.onshow = () => resolve(true);
  n.onerror = () => resolve(false);
  setTimeout(() => resolve(null), 5000);
});
await wait(100);
return { granted, answer, permission: Notification.permission, shown };
