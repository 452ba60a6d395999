// What the page scripts that sign in share; the runner puts it in front of
// each of them, so they are one function body in the page.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = async (probe, ms) => {
  for (let waited = 0; waited < ms; waited += 100) {
    const value = probe();
    if (value) return value;
    await wait(100);
  }
  return probe();
};
// Typed as a user would: the field's value, then the input event.
const type = (input, value) => {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const hook = (request) => window.webkit.messageHandlers.velmoTestHook.postMessage(request);
const buttonNamed = (text, root = document) =>
  [...root.querySelectorAll('button')].find(
    (b) => (b.getAttribute('aria-label') || b.textContent.trim()) === text && !b.disabled,
  );

/**
 * Fills the sign-in screen for the local Synapse over TLS and submits it.
 * Fields already filled right (by VELMO_DEV_START_PATH) are left alone.
 * Gives what went wrong, or null.
 */
const signIn = async (user, password) => {
  const homeserver = await settle(() => document.getElementById('homeserver'), 20000);
  const username = document.getElementById('username');
  const secret = document.getElementById('password');
  if (!homeserver || !username || !secret) return 'no sign-in screen';
  if (homeserver.value !== 'https://127.0.0.1:8448') type(homeserver, 'https://127.0.0.1:8448');
  if (username.value !== user) type(username, user);
  type(secret, password);
  const submit = await settle(() => {
    const button = document.querySelector('form button[type="submit"]');
    return button && !button.disabled ? button : null;
  }, 5000);
  if (!submit) return 'sign-in button stays disabled';
  submit.click();
  return null;
};

/**
 * A first sign-in sets up encryption and shows the recovery code once, over
 * everything; it is copied (as a click would: the clipboard wants a gesture,
 * and a download would land among the download cases' files) and put away.
 * Gives whether there was a code, or what went wrong.
 */
const putAwayRecoveryCode = async () => {
  const code = await settle(() => document.querySelector('[data-testid="recovery-code"]'), 90000);
  if (!code) return { shown: false };
  await hook(
    "gesture:[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Copy').click()",
  );
  const done = await settle(() => buttonNamed("I've saved it") || buttonNamed('I’ve saved it'), 10000);
  if (!done) return { shown: true, error: 'the recovery code could not be saved' };
  done.click();
  await settle(() => !document.querySelector('[data-testid="recovery-code"]'), 10000);
  return { shown: true };
};
