import { describe, expect, it } from 'vitest'
import { ghostLine, isLively, rankSpaces, spaceRank, spaceSummary, type SpaceSignal } from './rank'

const sig = (name: string, over: Partial<SpaceSignal> = {}): SpaceSignal => ({
  name,
  pendingInvite: false,
  mentions: 0,
  unread: false,
  ...over,
})

describe('branch rank', () => {
  it.each([
    ['an invite', sig('a', { pendingInvite: true }), 3],
    ['an invite with mentions', sig('a', { pendingInvite: true, mentions: 4, unread: true }), 3],
    ['mentions', sig('a', { mentions: 1 }), 2],
    ['mentions and unread', sig('a', { mentions: 2, unread: true }), 2],
    ['unread only', sig('a', { unread: true }), 1],
    ['nothing new', sig('a'), 0],
  ])('ranks %s as %i', (_, s, rank) => {
    expect(spaceRank(s)).toBe(rank)
  })

  it('puts invites, then mentions, then unread, then the rest, each in the name order given', () => {
    // As the store lists them: by name in the locale's collation.
    const byName = [
      sig('Älter', { unread: true }),
      sig('Invited A', { pendingInvite: true }),
      sig('invited b', { pendingInvite: true }),
      sig('mentioned', { mentions: 3 }),
      sig('Quiet a'),
      sig('quiet b'),
      sig('unread', { unread: true }),
    ]
    const order = rankSpaces(byName).map((s) => s.name)
    expect(order).toEqual([
      'Invited A',
      'invited b',
      'mentioned',
      'Älter',
      'unread',
      'Quiet a',
      'quiet b',
    ])
  })

  it.each([
    [sig('a'), false, false],
    [sig('a'), true, true],
    [sig('a', { unread: true }), false, true],
    [sig('a', { pendingInvite: true }), false, true],
  ])('calls %j lively when selected=%s: %s', (s, selected, lively) => {
    expect(isLively(s, selected)).toBe(lively)
  })
})

describe('branch texts', () => {
  it.each([
    [1, undefined, '1 conversation'],
    [0, undefined, '0 conversations'],
    [3, 1, '3 conversations · 1 member'],
    [1, 40, '1 conversation · 40 members'],
  ])('sums up %i conversations and %s members', (n, m, text) => {
    expect(spaceSummary(n, m)).toBe(text)
  })

  it.each([
    [2, 5, "You're in 2 of its 5 channels"],
    [1, 1, "You're in 1 of its 1 channel"],
    [1, 3, "You're in 1 of its 3 channels"],
    [1, undefined, "You're in 1 channel"],
    [2, undefined, "You're in 2 channels"],
  ])('tells %i joined of %s', (joined, count, text) => {
    expect(ghostLine(joined, count)).toBe(text)
  })
})
