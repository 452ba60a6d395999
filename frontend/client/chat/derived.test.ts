import { describe, expect, it } from 'vitest'
import {
  branchlessChannels,
  channels,
  directs,
  favorites,
  ghostSpaces,
  homeBadge,
  joinableSpaceChannels,
  mentionCount,
  notificationCount,
  spaceBadge,
  spaceMoreCount,
  visibleInScope,
} from './derived'
import { room, space } from './testFixtures'

const rooms = [
  room('general', { unread: 3, mentionHighlight: 1 }),
  room('design', { unread: 1 }),
  room('fav', { isFavourite: true, unread: 2 }),
  room('dm-ann', { isDirect: true, unread: 4, mentionHighlight: 4 }),
  room('dm-pending', { isDirect: true, dmPartnerPending: true }),
  room('invite', { pendingInvite: true, unread: 9, mentionHighlight: 9 }),
  room('ghosted', { parentSpaceId: '!elsewhere' }),
  room('orphan', { parentSpaceId: '!unknown' }),
]
const spaces = [space('!eng', ['design', 'fav', 'missing'])]
const ids = (list: { id: string }[]) => list.map((r) => r.id)

describe('room groupings', () => {
  it.each([
    [
      'home channels leave out space children and favourites',
      channels(rooms, spaces, 'home'),
      ['general', 'ghosted', 'orphan'],
    ],
    [
      'a space shows its children, favourites too',
      channels(rooms, spaces, '!eng'),
      ['design', 'fav'],
    ],
    [
      'an unknown space shows every conversation',
      channels(rooms, spaces, '!gone'),
      ['general', 'design', 'fav', 'ghosted', 'orphan'],
    ],
    ['favourites only once', favorites(rooms), ['fav']],
    ['directs leave out pending partners and invites', directs(rooms), ['dm-ann']],
  ])('%s', (_, list, expected) => {
    expect(ids(list)).toEqual(expected)
  })

  it('counts unread and mentions over rooms that are not invites', () => {
    expect(notificationCount(rooms)).toBe(10)
    expect(mentionCount(rooms)).toBe(5)
    expect(homeBadge(rooms)).toEqual({ mentions: 5, dms: 10, total: 10, unread: true })
    expect(homeBadge([room('quiet')])).toEqual({ mentions: 0, dms: 0, total: 0, unread: false })
  })

  it('groups conversations under a space the user is not in once its name is known', () => {
    const ghosts = ghostSpaces(rooms, spaces, { '!elsewhere': 'Marketing', '!unknown': '' })
    expect(ghosts).toEqual([{ spaceId: '!elsewhere', name: 'Marketing', channels: [rooms[6]] }])
    expect(ids(branchlessChannels(rooms, spaces, ghosts))).toEqual(['general', 'orphan'])
  })

  it('counts what a space holds beyond its conversations, and its badge', () => {
    expect(spaceMoreCount(rooms, spaces[0])).toBe(1)
    expect(spaceMoreCount(rooms, undefined)).toBe(0)
    expect(spaceBadge(rooms, spaces[0])).toEqual({ mentions: 0, unread: true })
  })

  it('offers unjoined space children, suggested first', () => {
    const child = (id: string, over = {}) => ({
      id,
      name: id,
      memberCount: 1,
      joined: false,
      isSpace: false,
      suggested: false,
      ...over,
    })
    const children = [
      child('a'),
      child('b', { suggested: true }),
      child('c', { joined: true }),
      child('d', { isSpace: true }),
      child('general'),
    ]
    expect(ids(joinableSpaceChannels(children, rooms))).toEqual(['b', 'a'])
  })

  it.each([
    ['general', 'home', true],
    ['design', 'home', false],
    ['fav', 'home', true],
    ['dm-ann', '!eng', false],
    ['design', '!eng', true],
    ['nowhere', 'home', false],
  ])('%s visible in %s: %s', (id, scope, visible) => {
    expect(visibleInScope(id, rooms, spaces, scope)).toBe(visible)
  })
})
