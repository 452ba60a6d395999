// Runs inside the shell's page after the first load, as the body of an async
// function; the returned record is checked by run-xvfb-test.sh. The runner
// replaces __WASM_PATH__ and __TOKEN__ before the run.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = async (probe, ms) => {
  for (let waited = 0; waited < ms; waited += 100) {
    if (probe()) return true;
    await wait(100);
  }
  return probe();
};
const outcome = async (promise) => {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, message: e && e.message ? e.message : String(e) };
  }
};
const out = {};

// The front end booted: the root has rendered and the sign-in field is there.
const app = document.getElementById('app');
out.boot = {
  appRendered: await settle(() => app && app.children.length > 0, 20000),
  homeserverInput: await settle(() => !!document.getElementById('homeserver'), 20000),
};

// The bridge: present, frozen, answering, refusing what it does not offer.
const shell = window.__velmoShell;
out.bridge = {
  type: typeof shell,
  frozen: !!shell && Object.isFrozen(shell),
  replaceable: (() => {
    try { window.__velmoShell = null; } catch (e) { /* strict-mode assignment to a read-only global */ }
    return window.__velmoShell !== shell;
  })(),
  version: shell && shell.version,
  requestPermission: await outcome(shell.invoke('notification.requestPermission')),
  isPermissionGranted: await outcome(shell.invoke('notification.isPermissionGranted')),
  badgeSet: await outcome(shell.invoke('window.setBadge', { count: 3 })),
  badgeClear: await outcome(shell.invoke('window.setBadge', {})),
  unknown: await outcome(shell.invoke('fs.readTextFile', { path: '/etc/passwd' })),
  fileLink: await outcome(shell.invoke('link.open', { url: 'file:///etc/passwd' })),
};

// The page's Notification interface is the shell's.
out.notification = {
  permission: typeof Notification === 'function' ? Notification.permission : null,
  request: await outcome(Notification.requestPermission()),
};

// The link script: only primary clicks meant for a new window, without
// Alt or Meta, on one of the four schemes, are taken over (tel: and ftp:
// so that no test run starts a browser).
const clickLink = (href, target, init) => {
  const a = document.createElement('a');
  a.href = href;
  if (target) a.target = target;
  a.textContent = 'link';
  document.body.appendChild(a);
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  a.dispatchEvent(event);
  a.remove();
  return event.defaultPrevented;
};
out.linkScript = {
  telNewWindow: clickLink('tel:+100', '_blank'),
  telCtrl: clickLink('tel:+100', '', { ctrlKey: true }),
  telShift: clickLink('tel:+100', '', { shiftKey: true }),
  telAlt: clickLink('tel:+100', '_blank', { altKey: true }),
  telMeta: clickLink('tel:+100', '_blank', { metaKey: true }),
  telMiddle: clickLink('tel:+100', '_blank', { button: 1 }),
  ftpNewWindow: clickLink('ftp://example.org/file', '_blank'),
  javascriptNewWindow: clickLink('javascript:void(0)', '_blank'),
};

// The policy: an injected inline script and eval are refused.
window.__injectedRan = false;
const injected = document.createElement('script');
injected.textContent = 'window.__injectedRan = true;';
document.head.appendChild(injected);
await wait(200);
let evalAllowed;
try { evalAllowed = (0, eval)('1 + 1') === 2; } catch (e) { evalAllowed = false; }
const index = await fetch('/index.html');
out.policy = {
  injectedInlineRan: window.__injectedRan,
  evalAllowed,
  header: index.headers.get('content-security-policy'),
};

// Routes of the front end's router reload into the index document.
const route = async (path) => {
  const r = await fetch(path);
  return {
    status: r.status,
    reason: r.statusText,
    type: r.headers.get('content-type'),
    isIndex: (await r.text()).includes('id="app"'),
  };
};
out.routes = { login: await route('/login'), settings: await route('/settings?x=1#y'), hostile: await route('/%2e%2e%2fetc') };

// The E2EE engine's module compiles while streaming (needs application/wasm).
const wasmPath = '__WASM_PATH__';
out.wasm = { path: wasmPath };
if (wasmPath) {
  const head = await fetch(wasmPath);
  out.wasm.type = head.headers.get('content-type');
  out.wasm.bytes = (await head.arrayBuffer()).byteLength;
  const started = performance.now();
  const compiled = await outcome(WebAssembly.compileStreaming(fetch(wasmPath)));
  out.wasm.compiled = compiled.ok && compiled.value instanceof WebAssembly.Module;
  out.wasm.error = compiled.ok ? null : compiled.message;
  out.wasm.ms = Math.round(performance.now() - started);
}

// Storage written now, read back by the second run.
localStorage.setItem('velmo.shellTest', '__TOKEN__');
out.storage = {
  wroteLocal: localStorage.getItem('velmo.shellTest') === '__TOKEN__',
  wroteIndexedDb: await new Promise((resolve) => {
    const open = indexedDB.open('velmo-shell-test', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
      const tx = open.result.transaction('kv', 'readwrite');
      tx.objectStore('kv').put('__TOKEN__', 'token');
      tx.oncomplete = () => { open.result.close(); resolve(true); };
      tx.onerror = () => resolve(false);
    };
  }),
};
out.secureContext = window.isSecureContext;
out.title = document.title;
return out;
