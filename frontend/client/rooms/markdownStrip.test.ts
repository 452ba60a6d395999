import { describe, expect, it } from 'vitest'
import {
  lastMessageLine,
  removeLeadingQuote,
  stripMarkdown,
  type PreviewEvent,
} from './markdownStrip'

describe('stripMarkdown', () => {
  it.each([
    ['```js\nconst a = 1\n```', 'const a = 1'],
    ['before ```x``` after', 'before x after'],
    ['run `npm test` now', 'run npm test now'],
    ['![a cat](mxc://hs/cat) here', 'a cat here'],
    ['see [the docs](https://x.example/d) please', 'see the docs please'],
    ['[a [nested](x) one]', '[a nested one]'],
    ['[spaced](not a link)', '[spaced](not a link)'],
    ['ping @alice:example.org and @bob:localhost', 'ping @alice and @bob:localhost'],
    ['**bold** __under__ ~~gone~~', 'bold under gone'],
    ['an *emphasised* word', 'an emphasised word'],
    ['a * b\n* c', 'a * b c'],
    ['# Title\n   ## Sub', 'Title Sub'],
    ['> quoted\n- one\n* two\n+ three\n1. first', 'quoted one two three first'],
    ['    # four spaces is code', '# four spaces is code'],
    ['#hashtag stays', '#hashtag stays'],
    ['  lots \n\n of\tspace  ', 'lots of space'],
  ])('%j → %j', (input, expected) => {
    expect(stripMarkdown(input)).toBe(expected)
  })

  // A body of this size with a quadratic pattern would take minutes.
  it.each(['[', '](', '[a](', '(@', '``', '@a', '**a', '> '])(
    'stays fast on a long run of %j',
    (unit) => {
      const started = performance.now()
      stripMarkdown(unit.repeat(100_000 / unit.length))
      expect(performance.now() - started).toBeLessThan(1_000)
    },
  )
})

describe('removeLeadingQuote', () => {
  it.each([
    ['> original\n> more\n\nmy answer', 'my answer'],
    ['> original\n> more\nmy answer', 'my answer'],
    ['> original\n>\n> more\nanswer', 'answer'],
    ['> only a quote', ''],
    ['no quote > here', 'no quote > here'],
    ['>not a quote mark', '>not a quote mark'],
  ])('%j → %j', (body, expected) => {
    expect(removeLeadingQuote(body)).toBe(expected)
  })
})

const ME = '@me:hs.example'
function msg(sender: string, content: Record<string, unknown>, extra: Partial<PreviewEvent> = {}) {
  return {
    type: 'm.room.message',
    redacted: false,
    decryptionFailed: false,
    content,
    sender,
    ...extra,
  } satisfies PreviewEvent
}
const text = (body: unknown) => ({ msgtype: 'm.text', body })

describe('lastMessageLine', () => {
  const alice = '@alice:hs.example'
  it.each<[string, PreviewEvent[], boolean, string | undefined]>([
    ['own message', [msg(ME, text('hi'))], false, 'You: hi'],
    ['direct room: text alone', [msg(alice, text('hi'), { senderName: 'Alice' })], true, 'hi'],
    [
      'first word of the display name',
      [msg(alice, text('hi'), { senderName: 'Alice Smith' })],
      false,
      'Alice: hi',
    ],
    ['local part without a display name', [msg(alice, text('hi'))], false, 'alice: hi'],
    ['empty short name: text alone', [msg('', text('hi'))], false, 'hi'],
    ['photo', [msg(alice, { msgtype: 'm.image', body: 'x.png' })], true, '📷 Photo'],
    ['video', [msg(ME, { msgtype: 'm.video' })], true, 'You: 🎬 Video'],
    ['audio', [msg(alice, { msgtype: 'm.audio' })], true, '🎵 Audio'],
    ['file', [msg(alice, { msgtype: 'm.file' })], true, '📎 File'],
    ['undecryptable', [msg(alice, {}, { decryptionFailed: true })], true, '🔒 Encrypted message'],
    ['reply shows the answer', [msg(alice, text('> <@b:hs> q\n\n**yes**'))], true, 'yes'],
    [
      'skips redacted, other types and empty text',
      [
        msg(alice, text('the one')),
        msg(alice, text('gone'), { redacted: true }),
        { ...msg(alice, text('state')), type: 'm.room.topic' },
        msg(alice, text(42)),
        msg(alice, text('   ')),
      ].reverse(),
      true,
      'the one',
    ],
    ['newest qualifying first', [msg(alice, text('new')), msg(ME, text('old'))], true, 'new'],
    ['nothing qualifies', [msg(alice, text(''))], true, undefined],
    ['empty timeline', [], false, undefined],
  ])('%s', (_, newestFirst, isDirect, expected) => {
    expect(lastMessageLine(newestFirst, { myUserId: ME, isDirect })).toBe(expected)
  })
})
