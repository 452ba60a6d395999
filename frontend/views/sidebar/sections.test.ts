import { describe, expect, it } from 'vitest'
import { room, space } from '@/client/chat/testFixtures'
import {
  conversationLabel,
  firstSpaceNames,
  placeSections,
  type Placement,
  rowBadge,
  rowPicture,
  visibleDirects,
} from './sections'

const home = (over: Partial<Placement> = {}): Placement => ({
  simpleChannels: false,
  activeSpaceId: 'home',
  spaceInvite: false,
  invites: false,
  favorites: true,
  conversations: true,
  joinable: false,
  order: ['fav', 'convo', 'dm'],
  hidden: [],
  ...over,
})
const inSpace = (over: Partial<Placement> = {}) => home({ activeSpaceId: '!s', ...over })

describe('section placement', () => {
  it.each<[string, Placement, string[]]>([
    ['default home', home(), ['quick', 'fav', 'convo', 'dm']],
    [
      'home with "dm" hidden and "fav" moved first, invites waiting',
      home({ order: ['convo', 'fav', 'dm'], hidden: ['dm'], invites: true }),
      ['invites', 'quick', 'convo', 'fav'],
    ],
    [
      'home order reversed',
      home({ order: ['dm', 'convo', 'fav'] }),
      ['quick', 'dm', 'convo', 'fav'],
    ],
    [
      'a space ignores the stored order and hidden set',
      inSpace({ order: ['dm', 'fav', 'convo'], hidden: ['dm', 'convo'], invites: true }),
      ['convo', 'everywhere', 'invites', 'quick', 'fav', 'dm'],
    ],
    [
      'a space with channels to discover, and an invite card',
      inSpace({ joinable: true, spaceInvite: true }),
      ['spaceInvite', 'convo', 'joinable', 'everywhere', 'quick', 'fav', 'dm'],
    ],
    [
      'a space with no conversations still shows the section',
      inSpace({ conversations: false, favorites: false }),
      ['convo', 'everywhere', 'quick', 'dm'],
    ],
    [
      'simple list in a space stays home-like: no divider, no quick links, order kept',
      inSpace({
        simpleChannels: true,
        joinable: true,
        order: ['dm', 'convo', 'fav'],
        invites: true,
      }),
      ['invites', 'joinable', 'dm', 'convo', 'fav'],
    ],
    [
      'empty home: no favourites, no conversations, DMs remain',
      home({ favorites: false, conversations: false }),
      ['quick', 'dm'],
    ],
    ['discover needs a space', home({ joinable: true }), ['quick', 'fav', 'convo', 'dm']],
  ])('%s', (_name, placement, expected) => {
    expect(placeSections(placement)).toEqual(expected)
  })
})

describe('conversation header', () => {
  it.each([
    [true, true, true, 'Conversations', ''],
    [false, true, true, 'Ungrouped', '· not in a branch'],
    [false, true, false, 'Conversations', ''],
    [false, false, true, 'Conversations', ''],
  ])('simple %s, home-like %s, spaces %s → %s %s', (simple, homeLike, spaces, title, note) => {
    expect(conversationLabel(simple, homeLike, spaces)).toEqual({ title, note })
  })
})

describe('direct messages in a space', () => {
  const dms = Array.from({ length: 9 }, (_, i) => room(`d${i}`, { isDirect: true }))
  dms[6] = room('d6', { isDirect: true, unread: 2 })
  dms[7] = room('d7', { isDirect: true, mentionHighlight: 1 })

  it('keeps the first five, the unread, the mentioned and the open one', () => {
    const { rows, more } = visibleDirects(dms, false, 'd8')
    expect(rows.map((r) => r.id)).toEqual(['d0', 'd1', 'd2', 'd3', 'd4', 'd6', 'd7', 'd8'])
    expect(more).toBe(1)
  })

  it('shows them all at home', () => {
    expect(visibleDirects(dms, true, null)).toEqual({ rows: dms, more: 0 })
  })
})

describe('row rules', () => {
  it('names a room after the first space that holds it', () => {
    const names = firstSpaceNames([space('A', ['r1']), space('B', ['r1', 'r2'])])
    expect([names.get('r1'), names.get('r2'), names.get('r3')]).toEqual(['A', 'B', undefined])
  })

  it.each([
    ['dm', false, false, false, 'avatar'],
    ['dm', true, false, true, 'avatar'],
    ['fav', true, false, true, 'avatar'],
    ['fav', false, true, true, 'hash'],
    ['convo', false, true, false, 'avatar'],
    ['convo', false, false, false, 'hashTile'],
  ] as const)('%s row, direct %s, avatar %s, simple %s → %s', (kind, direct, pic, simple, out) => {
    expect(rowPicture(kind, direct, pic, simple)).toBe(out)
  })

  it.each([
    [0, 0, null],
    [120, 0, { text: '99+', mention: false }],
    [99, 0, { text: '99', mention: false }],
    [3, 120, { text: '120', mention: true }],
  ])('unread %i, mentions %i → %j', (unread, mentions, badge) => {
    expect(rowBadge(unread, mentions)).toEqual(badge)
  })
})
