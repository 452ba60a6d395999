// A conversation in the desktop app with someone acting from outside
// (chat-friend.py): the reader signs in, accepts the invite to "Shell chat",
// writes in the composer and sends with Enter, sees the friend's reply with
// the quote of what it answers, reacts to it from the picker and edits their
// own message, opens the conversation's details and the friend's card.
// Everything is done on what the screen shows: buttons by their
// names, the composer by its label. The runner puts sign-in.js in front and
// replaces __USER__ and __PASSWORD__ with the reader's; only what the screens
// show is returned.
const out = { steps: [] };
const step = (name, ok, detail) => {
  out.steps.push(name);
  out[name] = detail === undefined ? ok : { ok, ...detail };
  return ok;
};

const refused = await signIn('__USER__', '__PASSWORD__');
if (refused) return { ...out, error: refused };
const recovery = await putAwayRecoveryCode();
if (recovery.error) return { ...out, error: recovery.error };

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
// A row's action bar is built while the row holds focus (or the pointer).
const toolOf = (text, name) => {
  const row = rowWith(text);
  if (!row) return undefined;
  if (!row.contains(document.activeElement)) row.focus();
  return buttonNamed(name, row);
};
const ownTools = () => toolOf('Hello from the desktop', 'Edit message');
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
(await settle(() => toolOf('Hello back from outside', 'React'), 5000))?.click();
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
(await settle(ownTools, 5000))?.click();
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

// The conversation's details, from the header, list both people.
buttonNamed('Conversation details')?.click();
const details = await settle(() => document.querySelector('[data-testid="room-details"]'), 10000);
step('details', details !== null, {
  friend: Boolean(details?.textContent.includes('Outside Friend')),
  closed: await (async () => {
    buttonNamed('Close details')?.click();
    return Boolean(await settle(() => !buttonNamed('Close details'), 5000));
  })(),
});

// The friend's card, from their name on their message; Escape closes it.
rowWith('Hello back from outside')
  ?.querySelectorAll('button')
  .forEach((b) => b.textContent.trim() === 'Outside Friend' && b.click());
const card = await settle(
  () => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.includes('Outside Friend')),
  10000,
);
const blockOffered = Boolean(card && buttonNamed('Block', card));
document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
step('card', card !== undefined, {
  blockOffered,
  closed: Boolean(await settle(() => !card?.isConnected, 5000)),
});

// Let the list paint before the window is photographed.
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 500)));
return out;
