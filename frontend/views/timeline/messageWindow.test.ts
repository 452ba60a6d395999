import { describe, expect, it } from 'vitest'
import type { MessageDto } from '@/client/chatClient'
import { buildDisplayItems } from './displayItems'
import { itemsInRange, rangeFrom, reachesEnd, tailRange } from './messageWindow'

const MIN = 60_000
const now = Date.UTC(2026, 5, 10, 12)

function msg(id: string, ts: number, sender = '@ana:hs'): MessageDto {
  return {
    id,
    sender,
    senderName: sender,
    ts,
    body: id,
    isMe: false,
    mentionsMe: false,
    reactions: [],
    edited: false,
    encrypted: false,
  }
}

describe('the stretch of messages on the page', () => {
  it.each([
    // [length, size, start] → range
    [10, 150, undefined, { start: 0, end: 10 }],
    [1000, 150, undefined, { start: 850, end: 1000 }],
    [1000, 150, 0, { start: 0, end: 150 }],
    [1000, 150, 900, { start: 850, end: 1000 }],
    [1000, 150, -20, { start: 0, end: 150 }],
    [0, 150, 5, { start: 0, end: 0 }],
  ])('%i messages in stretches of %i from %s', (length, size, start, expected) => {
    const range = start === undefined ? tailRange(length, size) : rangeFrom(start, length, size)
    expect(range).toEqual(expected)
    expect(reachesEnd(range, length)).toBe(range.end === length)
  })

  it('keeps the items of the messages in range and gives the first message a header', () => {
    // Same sender a minute apart: one group, a day divider only in front of the first.
    const messages = Array.from({ length: 6 }, (_, i) => msg(`m${i}`, now - (6 - i) * MIN))
    const items = buildDisplayItems(messages, { inThread: false, newMarkerId: 'm3', now })
    const shown = itemsInRange(items, { start: 2, end: 5 })
    expect(shown.map((i) => i.key)).toEqual(['m:m2', 'new', 'm:m3', 'm:m4'])
    expect(shown.map((i) => (i.kind === 'message' ? i.showHeader : null))).toEqual([
      true,
      null,
      true,
      false,
    ])
    // The full list is not changed by the copy.
    expect(items.find((i) => i.key === 'm:m2')).toMatchObject({ showHeader: false })
    expect(itemsInRange(items, { start: 0, end: 1 }).map((i) => i.key)).toEqual(['d:m0', 'm:m0'])
  })
})
