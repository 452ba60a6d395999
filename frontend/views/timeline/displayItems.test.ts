import { afterEach, describe, expect, it } from 'vitest'
import type { MessageDto } from '@/client/chatClient'
import {
  buildDisplayItems,
  lockedRunText,
  type DisplayItem,
  type DisplayOptions,
} from './displayItems'

// Local wall-clock times, so calendar days hold in whatever zone the tests run.
const at = (d: number, h: number, mi = 0, s = 0) => new Date(2025, 2, d, h, mi, s).getTime()
const NOW = at(14, 9, 30) // Friday 14 March 2025

type Over = Partial<{
  sender: string
  ts: number
  system: true
  locked: boolean
  lockedPermanent: boolean
}>

function msg(id: string, over: Over = {}): MessageDto {
  const base = { id, sender: over.sender ?? '@ana:hs', senderName: 'Ana', ts: over.ts ?? at(14, 9) }
  if (over.system) return { ...base, body: 'Ana joined the room', isMe: false, system: true }
  if (over.locked !== undefined) {
    const { locked, lockedPermanent = false } = over
    return { ...base, body: '', isMe: false, encrypted: true, locked, lockedPermanent }
  }
  return {
    ...base,
    body: id,
    isMe: false,
    mentionsMe: false,
    reactions: [],
    edited: false,
    encrypted: false,
  }
}

const opts = (over: Partial<DisplayOptions> = {}): DisplayOptions => ({
  inThread: false,
  newMarkerId: null,
  now: NOW,
  locale: 'en-US',
  ...over,
})

/** One short line per item: "day:Today", "a+" (with header), "b" (grouped), "lock 3", "lock! 1", "NEW". */
function shape(items: DisplayItem[]): string[] {
  return items.map((item) => {
    switch (item.kind) {
      case 'divider':
        return `day:${item.label}`
      case 'locked':
        return `lock${item.permanent ? '!' : ''} ${item.count}`
      case 'newline':
        return 'NEW'
      case 'message':
        return item.message.id + (item.showHeader ? '+' : '')
    }
  })
}

const build = (messages: MessageDto[], over?: Partial<DisplayOptions>) =>
  shape(buildDisplayItems(messages, opts(over)))

describe('sender groups', () => {
  const ben = '@ben:hs'
  it.each<[string, MessageDto[], string[]]>([
    [
      '4 min 59 s apart share a header',
      [msg('a', { ts: at(14, 9) }), msg('b', { ts: at(14, 9, 4, 59) })],
      ['a+', 'b'],
    ],
    [
      '5 min apart do not',
      [msg('a', { ts: at(14, 9) }), msg('b', { ts: at(14, 9, 5) })],
      ['a+', 'b+'],
    ],
    ['another sender starts a group', [msg('a'), msg('b', { sender: ben })], ['a+', 'b+']],
    [
      'a chain of close messages stays grouped past five minutes in total',
      [msg('a', { ts: at(14, 9) }), msg('b', { ts: at(14, 9, 4) }), msg('c', { ts: at(14, 9, 8) })],
      ['a+', 'b', 'c'],
    ],
    [
      // The line draws no name, so the sender's first words after joining
      // must carry their own header.
      'a message after its own sender’s system line opens a group',
      [msg('j', { system: true }), msg('a', { ts: at(14, 9, 1) })],
      ['j+', 'a+'],
    ],
    [
      'a system line of someone else breaks the group',
      [msg('a'), msg('j', { system: true, sender: ben }), msg('b', { ts: at(14, 9, 1) })],
      ['a+', 'j+', 'b+'],
    ],
    [
      'a locked run breaks the group',
      [msg('a'), msg('x', { locked: true }), msg('b', { ts: at(14, 9, 1) })],
      ['a+', 'lock 1', 'b+'],
    ],
    [
      'an undecrypted message that is not locked yet is an ordinary row',
      [msg('a'), msg('x', { locked: false, ts: at(14, 9, 1) })],
      ['a+', 'x'],
    ],
  ])('%s', (_, messages, expected) => {
    expect(build(messages).slice(1)).toEqual(expected)
  })

  it('starts a new header on a new day even a minute later', () => {
    const messages = [msg('a', { ts: at(13, 23, 59, 30) }), msg('b', { ts: at(14, 0, 0, 30) })]
    expect(build(messages)).toEqual(['day:Yesterday', 'a+', 'day:Today', 'b+'])
  })
})

describe('the unread marker', () => {
  const messages = [msg('a'), msg('b', { ts: at(14, 9, 1) }), msg('c', { ts: at(14, 9, 2) })]

  it.each<[string, Partial<DisplayOptions>, string[]]>([
    [
      'stands before the first unread and opens a header',
      { newMarkerId: 'b' },
      ['a+', 'NEW', 'b+', 'c'],
    ],
    ['is never shown in a thread', { newMarkerId: 'b', inThread: true }, ['a+', 'b', 'c']],
    ['is absent without an id', {}, ['a+', 'b', 'c']],
    ['is absent for an id not in the list', { newMarkerId: 'zz' }, ['a+', 'b', 'c']],
  ])('%s', (_, over, expected) => {
    expect(build(messages, over).slice(1)).toEqual(expected)
  })

  it('follows a day divider when the first unread opens the day', () => {
    const list = [msg('a', { ts: at(13, 20) }), msg('b')]
    expect(build(list, { newMarkerId: 'b' })).toEqual([
      'day:Yesterday',
      'a+',
      'day:Today',
      'NEW',
      'b+',
    ])
  })
})

describe('runs of undecryptable messages', () => {
  const locked = (id: string, permanent = false) =>
    msg(id, { locked: true, lockedPermanent: permanent })

  it.each<[string, MessageDto[], string[]]>([
    ['three in a row are one notice', [locked('x'), locked('y'), locked('z')], ['lock 3']],
    [
      'a readable message splits them',
      [locked('x'), msg('a'), locked('y'), locked('z')],
      ['lock 1', 'a+', 'lock 2'],
    ],
    [
      'a change of permanence splits them',
      [locked('x'), locked('y', true), locked('z', true)],
      ['lock 1', 'lock! 2'],
    ],
    [
      'a system line splits them',
      [locked('x'), msg('j', { system: true }), locked('y')],
      ['lock 1', 'j+', 'lock 1'],
    ],
  ])('%s', (_, messages, expected) => {
    expect(build(messages).slice(1)).toEqual(expected)
  })

  it('starts a new run on a new day', () => {
    const list = [msg('x', { locked: true, ts: at(13, 22) }), msg('y', { locked: true })]
    expect(build(list)).toEqual(['day:Yesterday', 'lock 1', 'day:Today', 'lock 1'])
  })

  it.each([
    [1, false, 'One earlier message is locked'],
    [4, false, '4 earlier messages are locked'],
    [1, true, "An earlier message from before your key reset can't be recovered"],
    [3, true, "3 earlier messages from before your key reset can't be recovered"],
  ])('words a run of %i (permanent: %s)', (count, permanent, text) => {
    expect(lockedRunText(count, permanent)).toBe(text)
  })
})

describe('day dividers', () => {
  it.each<[string, number, string]>([
    ['today, just after midnight', at(14, 0, 0, 1), 'Today'],
    ['yesterday, just before midnight', at(13, 23, 59), 'Yesterday'],
    ['yesterday, first minute', at(13, 0, 0), 'Yesterday'],
    ['two days ago', at(12, 23, 59), 'Wednesday, March 12'],
    ['last year', new Date(2024, 11, 25, 12).getTime(), 'Wednesday, December 25'],
  ])('%s reads %s', (_, ts, label) => {
    expect(build([msg('a', { ts })])[0]).toBe(`day:${label}`)
  })

  it('adds one divider per day, however many messages it holds', () => {
    const list = [
      msg('a', { ts: at(12, 8) }),
      msg('b', { ts: at(12, 18), sender: '@ben:hs' }),
      msg('c'),
    ]
    expect(build(list)).toEqual(['day:Wednesday, March 12', 'a+', 'b+', 'day:Today', 'c+'])
  })

  describe('across a daylight-saving change', () => {
    const zone = process.env.TZ
    afterEach(() => {
      if (zone === undefined) delete process.env.TZ
      else process.env.TZ = zone
    })

    it('still calls the day before a 23-hour day "Yesterday"', () => {
      process.env.TZ = 'Europe/Berlin'
      // 30 March 2025 lasted 23 hours in Berlin: 24 hours before 00:30 on the
      // 31st is already the 29th.
      const now = new Date(2025, 2, 31, 0, 30).getTime()
      const list = [msg('a', { ts: new Date(2025, 2, 30, 0, 10).getTime() }), msg('b', { ts: now })]
      expect(build(list, { now })).toEqual(['day:Yesterday', 'a+', 'day:Today', 'b+'])
    })
  })
})

describe('keys', () => {
  it('are unique and keep their values when older history is prepended', () => {
    const recent = [
      msg('c', { ts: at(14, 8) }),
      msg('x', { locked: true, ts: at(14, 8, 1) }),
      msg('d'),
    ]
    const older = [msg('a', { ts: at(13, 8) }), msg('b', { ts: at(14, 7) })]
    const before = buildDisplayItems(recent, opts({ newMarkerId: 'd' }))
    const after = buildDisplayItems([...older, ...recent], opts({ newMarkerId: 'd' }))

    const keys = after.map((i) => i.key)
    expect(new Set(keys).size).toBe(keys.length)
    const keep = before.filter((i) => i.kind !== 'divider').map((i) => i.key)
    expect(keys).toEqual(expect.arrayContaining(keep))
  })
})
