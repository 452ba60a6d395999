// A conversation in the desktop app with someone acting from outside
// (chat-friend.py): the reader signs in, accepts the invite to "Shell chat",
// writes in the composer and sends with Enter, sees the friend's reply with
// the quote of what it answers, reacts to it from the picker and edits their
// own message. Everything is done on what the screen shows: buttons by their
// names, the composer by its label. The runner replaces __USER__ and
// __PASSWORD__ with the reader's; only what the screens show is returned.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = async (probe, ms) => {
  for (let waited = 0; waited < ms; waited += 100) {
    const value = probe();
    if (value) return value;
    await wait(100);
  }
  return probe();
};
const out = { steps: [] };
const step = (name, ok, detail) => {
  out.steps.push(name);
  out[name] = detail === undefined ? ok : { ok, ...detail };
  return ok;
};

const homeserver = await settle(() => document.getElementById('homeserver'), 20000);
const username = document.getElementById('username');
const password = document.getElementById('password');
if (!homeserver || !username || !password) return { ...out, error: 'no sign-in screen' };
const type = (input, value) => {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
if (homeserver.value !== 'https://127.0.0.1:8448') type(homeserver, 'https://127.0.0.1:8448');
if (username.value !== '__USER__') type(username, '__USER__');
type(password, '__PASSWORD__');
const submit = await settle(() => {
  const button = document.querySelector('form button[type="submit"]');
  return button && !button.disabled ? button : null;
}, 5000);
if (!submit) return { ...out, error: 'sign-in button stays disabled' };
submit.click();

const hook = (request) => window.webkit.messageHandlers.velmoTestHook.postMessage(request);
const buttonNamed = (text, root = document) =>
  [...root.querySelectorAll('button')].find(
    (b) => (b.getAttribute('aria-label') || b.textContent.trim()) === text && !b.disabled,
  );
// The first sign-in shows the recovery code once; it is copied (the
// clipboard wants a gesture from outside the page) and put away.
const code = await settle(() => document.querySelector('[data-testid="recovery-code"]'), 90000);
if (code) {
  await hook(
    "gesture:[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Copy').click()",
  );
  const done = await settle(() => buttonNamed("I've saved it") || buttonNamed('I’ve saved it'), 10000);
  if (!done) return { ...out, error: 'the recovery code could not be saved' };
  done.click();
  await settle(() => !document.querySelector('[data-testid="recovery-code"]'), 10000);
}

// The friend's invitation, accepted from the sidebar.
const invite = await settle(
  () =>
    [...document.querySelectorAll('[aria-label="Invites"] [data-invite-id]')].find((el) =>
      el.textContent.includes('Shell chat'),
    ),
  60000,
);
if (!step('invited', invite !== undefined)) return out;
buttonNamed('Accept', invite).click();
const box = await settle(
  () => document.querySelector('[role="textbox"][aria-label="Message #Shell chat"]'),
  30000,
);
if (!step('opened', box !== null)) return out;
const list = document.querySelector('[data-testid="message-list"]');
const rowWith = (text) =>
  [...list.querySelectorAll('[data-mid]')].find((row) => row.textContent.includes(text));
const enter = (el) =>
  el.dispatchEvent(
    new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true }),
  );

// Written into the composer as typing would, and sent with Enter. Rows are
// looked up afresh each time: the echo of a message is drawn anew once the
// server has it.
box.focus();
document.execCommand('insertText', false, 'Hello from the desktop');
await settle(() => box.textContent.includes('Hello from the desktop'), 3000);
enter(box);
const ownTools = () => buttonNamed('Edit message', rowWith('Hello from the desktop') ?? list);
const sent = await settle(ownTools, 20000);
step('sent', sent !== undefined, { composerEmptied: box.textContent.trim() === '' });
if (!sent) return out;

// The friend's answer, quoting what it answers.
const answer = await settle(() => rowWith('Hello back from outside'), 60000);
step('answerSeen', answer !== undefined, {
  quotes: answer !== undefined && answer.textContent.includes('Hello from the desktop'),
  from: answer?.querySelector('.msg__name')?.textContent?.trim() ?? null,
});
if (!answer) return out;

// A reaction to the answer, chosen in the picker.
buttonNamed('React', rowWith('Hello back from outside')).click();
const picker = await settle(() => document.querySelector('[role="dialog"][aria-label="Emoji picker"]'), 5000);
const search = picker?.querySelector('input[placeholder="Search emoji"]');
if (search) type(search, 'thumbs up');
const thumbs = await settle(
  () => picker?.querySelector('[role="group"][aria-label="1 result"] button[title^="thumbs up"]'),
  5000,
);
thumbs?.click();
const chip = await settle(
  () =>
    [...(rowWith('Hello back from outside')?.querySelectorAll('button') ?? [])].find((b) =>
      /^👍\s*1/.test(b.textContent.trim()),
    ),
  20000,
);
step('reacted', chip !== undefined, { picker: Boolean(picker), found: Boolean(thumbs) });

// The first message reworded in place.
ownTools()?.click();
const editor = await settle(() => list.querySelector('textarea'), 5000);
if (editor) {
  type(editor, 'Hello from the desktop, reworded');
  enter(editor);
}
const edited = await settle(() => {
  const row = rowWith('Hello from the desktop, reworded');
  return row && row.textContent.includes('(edited)') ? row : null;
}, 20000);
step('edited', edited !== null, { editor: Boolean(editor) });

// Let the list paint before the window is photographed.
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 500)));
return out;
