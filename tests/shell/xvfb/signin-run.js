// Signs in from the desktop app, through its real sign-in screen (sign-in.js,
// which the runner puts in front), to the local Synapse over TLS. The shell
// starts on the sign-in screen pre-filled by VELMO_DEV_START_PATH, as make
// demo opens it; the runner replaces __USER__ and __PASSWORD__ with a fresh
// account's and never sees the password come back: only what the screens
// show is returned.
const reach = async (url) => {
  try {
    const r = await fetch(url);
    return { status: r.status };
  } catch (e) {
    return { error: String(e) };
  }
};
const out = {
  reach: {
    ip: await reach('https://127.0.0.1:8448/_matrix/client/versions'),
    localhost: await reach('https://localhost:8448/_matrix/client/versions'),
  },
};

const homeserver = await settle(() => document.getElementById('homeserver'), 20000);
const username = document.getElementById('username');
const password = document.getElementById('password');
out.prefilled = {
  homeserver: homeserver ? homeserver.value : null,
  username: username ? username.value : null,
};
if (!homeserver || !username || !password) return { ...out, error: 'no sign-in screen' };

// A missing pre-fill is reported above, and the sign-in itself is still
// tried with the values it should have had.
const refused = await signIn('__USER__', '__PASSWORD__');
if (refused) return { ...out, error: refused };

const text = (selector) => {
  const el = document.querySelector(selector);
  return el ? el.textContent.trim() : null;
};
// Until the main screen lists the account's rooms in its sidebar, or the
// sign-in screen shows an error.
const roomNames = () =>
  [...document.querySelectorAll('[data-testid="sidebar"] [data-room-id]')].map((el) =>
    el.textContent.trim(),
  );
await settle(
  () =>
    (roomNames().length >= 2 &&
      /Pick a conversation from the left, or jump in:/.test(text('[data-testid="main"]') || '')) ||
    text('.login__error'),
  60000,
);
out.signedIn = {
  sidebar: document.querySelector('[data-testid="sidebar"]') !== null,
  rooms: roomNames(),
  pane: text('[data-testid="main"]'),
  error: text('.login__error'),
  path: location.pathname,
};
// The conversations are kept for the next start (restart-run.js) once the
// list has been quiet a moment.
const savedLists = () =>
  new Promise((resolve) => {
    const open = indexedDB.open('velmo-lists');
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('lists')) return resolve(false);
      const get = db.transaction('lists').objectStore('lists').getAllKeys();
      get.onsuccess = () => resolve(get.result.length > 0);
      get.onerror = () => resolve(false);
    };
  });
for (let waited = 0; waited < 10000 && !(out.listsSaved = await savedLists()); waited += 250) {
  await wait(250);
}
// Let the list paint before the window is photographed.
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 300)));
return out;
