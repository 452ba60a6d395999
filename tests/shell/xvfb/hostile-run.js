// Signs in from the desktop app and opens a room that someone else filled
// with hostile markup (seed-hostile.py): in the display name of its sender,
// message bodies, formatted bodies and file names. Reports whether anything
// ran, what the list holds that it must not, and how it rendered; the runner
// puts sign-in.js in front and replaces __USER__ and __PASSWORD__ with the
// reader's.
//
// First of all, a tripwire: every payload calls alert(1), and WebKit would
// otherwise show a dialog of its own that no one answers. The policy's
// refusals are counted too: hostile markup must never reach a point where
// the page has to refuse it.
const tripped = [];
for (const name of ['alert', 'confirm', 'prompt', 'print']) {
  Object.defineProperty(window, name, {
    value: (...args) => {
      tripped.push(`${name}(${args.map(String).join(', ')})`);
      return null;
    },
    writable: false,
    configurable: false,
  });
}
document.addEventListener(
  'securitypolicyviolation',
  (e) => tripped.push(`policy: ${e.violatedDirective} ${e.blockedURI}`),
  true,
);

const out = {};
const refused = await signIn('__USER__', '__PASSWORD__');
if (refused) return { ...out, error: refused, tripped };
const recovery = await putAwayRecoveryCode();
out.recoveryCode = recovery.shown;
if (recovery.error) return { ...out, error: recovery.error, tripped };
const entry = await settle(
  () =>
    [...document.querySelectorAll('[data-testid="sidebar"] [data-room-id]')].find((el) =>
      el.textContent.includes('Shell hostile'),
    ),
  60000,
);
if (!entry) return { ...out, error: 'no "Shell hostile" in the sidebar', path: location.pathname, tripped };
entry.click();

const list = await settle(() => document.querySelector('[data-testid="message-list"]'), 20000);
if (!list) return { ...out, error: 'the room shows no message list', tripped };
const rowsWith = (text) =>
  [...list.querySelectorAll('[data-mid]')].filter((row) => row.textContent.includes(text));
await settle(() => rowsWith('That is all from the hostile writer').length > 0, 30000);

// What the list holds that no message may put there, gathered while it is
// scrolled from the newest message up to the first and back.
const FORBIDDEN =
  'script, iframe, object, embed, svg, math, img[src^="http"], [onerror], [onclick], form, style, base, link, meta';
const findings = new Set();
const seen = new Set();
const look = () => {
  for (const el of list.querySelectorAll(FORBIDDEN)) {
    if (!el.closest('.msg__tools')) findings.add(`element: ${el.outerHTML.slice(0, 160)}`);
  }
  for (const el of list.querySelectorAll('*')) {
    for (const attr of el.getAttributeNames()) {
      if (/^on/i.test(attr)) findings.add(`handler ${attr} on <${el.tagName.toLowerCase()}>`);
    }
  }
  for (const a of list.querySelectorAll('a[href]')) {
    const href = a.getAttribute('href');
    if (!/^(https?:\/\/|mailto:|matrix:)/i.test(href)) findings.add(`link: ${href.slice(0, 120)}`);
  }
  for (const guard of list.querySelectorAll('.row-guard')) findings.add('a row could not be drawn');
  for (const row of list.querySelectorAll('[data-mid]')) seen.add(row.dataset.mid);
  if (list.scrollWidth > list.clientWidth) findings.add(`the list scrolls sideways by ${list.scrollWidth - list.clientWidth}px`);
};
const atTop = () =>
  [...list.querySelectorAll('.timeline__edge')].some((p) => p.textContent === 'Beginning of the conversation');
look();
for (let waited = 0; !atTop() && waited < 40000; waited += 150) {
  list.scrollTop = 0;
  list.dispatchEvent(new Event('scroll'));
  await wait(150);
  look();
}
out.reachedTop = atTop();
for (let waited = 0; waited < 10000; waited += 150) {
  list.scrollTop = list.scrollHeight;
  list.dispatchEvent(new Event('scroll'));
  await wait(150);
  look();
  if (rowsWith('That is all from the hostile writer').length > 0 && list.scrollHeight - list.scrollTop - list.clientHeight < 4)
    break;
}
out.list = {
  rowsSeen: seen.size,
  lastShown: rowsWith('That is all from the hostile writer').length > 0,
  names: [...new Set([...list.querySelectorAll('.msg__name')].map((el) => el.textContent))],
  findings: [...findings],
  pageWidth: document.documentElement.scrollWidth,
  windowWidth: window.innerWidth,
};
// Let the list paint before the window is photographed, and make sure it is
// what the picture will show, not something over it.
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 500)));
const box = list.getBoundingClientRect();
out.list.inFront = list.contains(
  document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2),
);
out.tripped = tripped;
return out;
