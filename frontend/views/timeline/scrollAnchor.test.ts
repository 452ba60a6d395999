import { describe, expect, it } from 'vitest'
import type { MessageDto } from '@/client/chatClient'
import {
  afterListChange,
  isAtEnd,
  isNearBottom,
  keptScrollTop,
  markerScrollTop,
  newMessagesLabel,
  readerPlace,
  shouldLoadOlder,
  type ListBefore,
} from './scrollAnchor'

describe('scroll positions', () => {
  it.each([
    [1000, 1500, 500, true], // at the very end
    [901, 1500, 500, true], // 99 px above it
    [900.5, 1500, 500, true],
    [900, 1500, 500, false], // exactly 100 px above
    [0, 1500, 500, false],
    [0, 400, 500, true], // content shorter than the view
  ])(
    'scrollTop %d of %d in a %d px view is near the bottom: %s',
    (scrollTop, scrollHeight, clientHeight, near) => {
      expect(isNearBottom({ scrollTop, scrollHeight, clientHeight })).toBe(near)
    },
  )

  it.each([
    [1000, 1500, 500, true],
    [998.5, 1500, 500, true], // a fractional scroll position at the end
    [998, 1500, 500, false],
    [950, 1500, 500, false], // near the bottom, but not at it
    [0, 400, 500, true],
  ])(
    'scrollTop %d of %d in a %d px view is at the end: %s',
    (scrollTop, scrollHeight, clientHeight, end) => {
      expect(isAtEnd({ scrollTop, scrollHeight, clientHeight })).toBe(end)
    },
  )

  it.each([
    [79, true, false, true],
    [80, true, false, false],
    [0, false, false, false],
    [0, true, true, false],
  ])('at %d px from the top (more: %s, loading: %s) loads older: %s', (top, can, loading, load) => {
    expect(shouldLoadOlder(top, can, loading)).toBe(load)
  })

  it.each([
    ['from the very top', { scrollTop: 0, scrollHeight: 2000 }, 3200, 1200],
    ['from a little below the top', { scrollTop: 60, scrollHeight: 2000 }, 3200, 1260],
    ['when nothing was added', { scrollTop: 40, scrollHeight: 2000 }, 2000, 40],
    ['never above the top when the content shrank', { scrollTop: 10, scrollHeight: 2000 }, 1500, 0],
  ])('keeps the reader in place %s', (_, before, height, top) => {
    expect(keptScrollTop(before, height)).toBe(top)
  })

  it.each([
    [1200, 600, 1000],
    [150, 600, 0], // the marker is already within the top third
  ])('puts a marker at %d a third down a %d px view: scrollTop %d', (markerTop, view, top) => {
    expect(markerScrollTop(markerTop, view)).toBe(top)
  })
})

describe('where the reader stands after a scroll', () => {
  // A 500 px view; the list last put the reader at the end at scrollTop 1000.
  const was = { atEnd: true, endTop: 1000, atNewest: true }
  it.each([
    ['a preview grew the rows below the reader', 1000, 1800, was, true, true],
    ['the reader moved up after that', 990, 1800, was, false, false],
    ['the reader moved up a little, still near the end', 980, 1500, was, true, false],
    [
      'never put at the end: only the distance counts',
      1000,
      1800,
      { ...was, endTop: Infinity },
      false,
      false,
    ],
    ['the reader came back down to the end', 1300, 1800, { ...was, atEnd: false }, true, true],
    ['an older stretch is on the page', 1000, 1500, { ...was, atNewest: false }, false, false],
  ])('%s', (_case, scrollTop, scrollHeight, before, stuck, atEnd) => {
    expect(readerPlace({ scrollTop, scrollHeight, clientHeight: 500 }, before)).toEqual({
      stuck,
      atEnd,
    })
  })
})

function msg(id: string, over: { isMe?: boolean; system?: true } = {}): MessageDto {
  const base = { id, sender: '@ana:hs', senderName: 'Ana', ts: 1 }
  if (over.system) return { ...base, body: 'Ana joined the room', isMe: false, system: true }
  const rest = { mentionsMe: false, reactions: [], edited: false, encrypted: false }
  return { ...base, body: id, isMe: over.isMe ?? false, ...rest }
}
const ids = (...list: string[]) => list.map((id) => msg(id))

describe('when the number of messages changes', () => {
  const before = (over: Partial<ListBefore> = {}): ListBefore => ({
    length: 2,
    lastId: 'b',
    nearBottom: false,
    newCount: 0,
    ...over,
  })
  const mine = msg('me', { isMe: true })
  const joined = msg('j', { system: true })

  it.each<
    [string, Partial<ListBefore>, MessageDto[], { newCount: number; scrollToBottom: boolean }]
  >([
    [
      'follows the end when the reader was there',
      { nearBottom: true },
      ids('a', 'b', 'c'),
      { newCount: 0, scrollToBottom: true },
    ],
    [
      'stays put near the end when an older page came in above',
      { nearBottom: true },
      ids('x', 'y', 'a', 'b'),
      { newCount: 0, scrollToBottom: false },
    ],
    [
      'stays put near the end when the list was read again unchanged',
      { nearBottom: true },
      ids('a', 'b'),
      { newCount: 0, scrollToBottom: false },
    ],
    [
      'stays put at the end when a message was removed',
      { nearBottom: true },
      ids('a'),
      { newCount: 0, scrollToBottom: false },
    ],
    [
      'counts three arrivals from others while scrolled up',
      {},
      ids('a', 'b', 'c', 'd', 'e'),
      { newCount: 3, scrollToBottom: false },
    ],
    [
      'adds to an earlier count',
      { newCount: 2 },
      ids('a', 'b', 'c'),
      { newCount: 3, scrollToBottom: false },
    ],
    [
      'does not count system lines',
      {},
      [...ids('a', 'b', 'c'), joined],
      { newCount: 1, scrollToBottom: false },
    ],
    [
      'resets and goes down for the reader’s own message',
      { newCount: 4 },
      [...ids('a', 'b', 'c'), mine],
      { newCount: 0, scrollToBottom: true },
    ],
    [
      'does not count an older page put above',
      { newCount: 1 },
      ids('x', 'y', 'z', 'a', 'b'),
      { newCount: 1, scrollToBottom: false },
    ],
    [
      'counts only the tail when both ends grew',
      {},
      ids('x', 'a', 'b', 'c'),
      { newCount: 1, scrollToBottom: false },
    ],
    [
      'takes the growth as the tail when the old last one is gone',
      {},
      ids('a', 'c', 'd'),
      { newCount: 1, scrollToBottom: false },
    ],
    [
      'keeps the count when a message was removed',
      { newCount: 2 },
      ids('a'),
      { newCount: 2, scrollToBottom: false },
    ],
  ])('%s', (_, over, messages, after) => {
    expect(afterListChange(before(over), messages)).toEqual(after)
  })

  it.each([
    [1, '1 new message'],
    [3, '3 new messages'],
  ])('labels %i arrivals', (n, text) => expect(newMessagesLabel(n)).toBe(text))
})
