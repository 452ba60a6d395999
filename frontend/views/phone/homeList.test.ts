import { describe, expect, it } from 'vitest'
import { room, space } from '@/client/chat/testFixtures'
import type { SidebarPrefs } from '@/client/core'
import {
  type Chip,
  chipsOf,
  fallbackPreview,
  filterByChip,
  ghostLine,
  groupRooms,
  orderScopeSpaces,
  roomsOfScope,
  type Scope,
} from './homeList'

const branch = space('S', ['c2', 'f1', 'dmInS'])
const rooms = [
  room('d1', { isDirect: true, lastTs: 50 }),
  room('f1', { isFavourite: true, lastTs: 40 }),
  room('c1', { lastTs: 30, unread: 2 }),
  room('c2', { lastTs: 20, mentionHighlight: 1 }),
  room('i1', { pendingInvite: true, isFavourite: true, lastTs: 90 }),
  room('p1', { isDirect: true, dmPartnerPending: true, isFavourite: true, lastTs: 10 }),
  room('fd', { isDirect: true, isFavourite: true, lastTs: 60, unread: 1 }),
  room('dmInS', { isDirect: true, lastTs: 5 }),
]
const HOME: Scope = { kind: 'home' }
const FAVS: Scope = { kind: 'favorites' }
const IN_S: Scope = { kind: 'space', space: branch }
const ids = (list: { id: string }[]) => list.map((r) => r.id).sort()
const prefs = (over: Partial<SidebarPrefs> = {}): SidebarPrefs => ({
  order: ['fav', 'convo', 'dm'],
  hidden: [],
  folded: [],
  ...over,
})

describe('roomsOfScope', () => {
  it.each([
    ['favourites tab: favourites, even awaiting DMs, never invites', FAVS, ['f1', 'fd', 'p1']],
    ['home: DMs, favourites and what is in no space', HOME, ['c1', 'd1', 'dmInS', 'f1', 'fd']],
    ['a space: its conversations, never DMs', IN_S, ['c2', 'f1']],
  ])('%s', (_, scope, expected) => {
    expect(ids(roomsOfScope(rooms, [branch], scope))).toEqual(expected)
  })
})

describe('filterByChip', () => {
  it.each<[Chip, string[]]>([
    ['all', ['fd', 'd1', 'f1', 'c1', 'c2', 'dmInS']],
    ['unread', ['fd', 'c1', 'c2']],
    ['dms', ['fd', 'd1', 'dmInS']],
    ['channels', ['f1', 'c1', 'c2']],
  ])('%s keeps its rooms, newest first', (chip, expected) => {
    const home = rooms.filter((r) => !r.pendingInvite && !r.dmPartnerPending)
    expect(filterByChip(home, chip).map((r) => r.id)).toEqual(expected)
  })

  it('offers no DMs chip inside a space and no chips in the favourites tab', () => {
    expect(chipsOf(HOME)).toEqual(['all', 'unread', 'dms', 'channels'])
    expect(chipsOf(IN_S)).toEqual(['all', 'unread', 'channels'])
    expect(chipsOf(FAVS)).toEqual([])
  })
})

describe('groupRooms', () => {
  const home = roomsOfScope(rooms, [branch], HOME)
  const shape = (groups: ReturnType<typeof groupRooms>) =>
    groups.map((g) => `${g.key ?? '-'}:${g.rooms.map((r) => r.id).join(',')}`)

  it.each<[string, Scope, Chip, SidebarPrefs, string[]]>([
    ['home in the stored order', HOME, 'all', prefs(), ['fav:fd,f1', 'convo:c1', 'dm:d1,dmInS']],
    [
      'home rearranged',
      HOME,
      'all',
      prefs({ order: ['dm', 'fav', 'convo'] }),
      ['dm:d1,dmInS', 'fav:fd,f1', 'convo:c1'],
    ],
    [
      'a hidden section is left out',
      HOME,
      'all',
      prefs({ hidden: ['dm'] }),
      ['fav:fd,f1', 'convo:c1'],
    ],
    [
      'a filtered list is one unlabelled group',
      HOME,
      'dms',
      prefs({ hidden: ['dm'] }),
      ['-:fd,d1,dmInS'],
    ],
    [
      'a space has one group, whatever is hidden',
      IN_S,
      'all',
      prefs({ hidden: ['convo'] }),
      ['convo:f1,c2'],
    ],
    ['the favourites tab is never grouped', FAVS, 'all', prefs(), ['-:fd,f1,p1']],
  ])('%s', (_, scope, chip, p, expected) => {
    const list = filterByChip(scope === HOME ? home : roomsOfScope(rooms, [branch], scope), chip)
    expect(shape(groupRooms(list, scope, chip, p))).toEqual(expected)
  })

  it('drops empty groups, and gives nothing for nothing', () => {
    const onlyDms = [room('a', { isDirect: true })]
    expect(shape(groupRooms(onlyDms, HOME, 'all', prefs()))).toEqual(['dm:a'])
    expect(groupRooms([], HOME, 'unread', prefs())).toEqual([])
    expect(groupRooms([], IN_S, 'all', prefs())).toEqual([])
  })
})

describe('orderScopeSpaces', () => {
  it('puts invites first, then mentions above any unread, ties in store order', () => {
    const badges: Record<string, { mentions: number; unread: boolean }> = {
      quiet: { mentions: 0, unread: false },
      unreadA: { mentions: 0, unread: true },
      mention: { mentions: 1, unread: false },
      loud: { mentions: 2, unread: true },
      unreadB: { mentions: 0, unread: true },
    }
    const list = [
      space('quiet', []),
      space('unreadA', []),
      { ...space('inviteA', []), pendingInvite: true },
      space('mention', []),
      space('loud', []),
      space('unreadB', []),
      { ...space('inviteB', []), pendingInvite: true },
    ]
    const none = { mentions: 0, unread: false }
    const order = orderScopeSpaces(list, (id) => badges[id] ?? none).map((s) => s.id)
    expect(order).toEqual(['inviteA', 'inviteB', 'loud', 'mention', 'unreadA', 'unreadB', 'quiet'])
  })
})

describe('row texts', () => {
  it.each([
    [{ isDirect: true, memberCount: 2 }, 'No messages yet'],
    [{ isDirect: false, memberCount: 1 }, '1 member'],
    [{ isDirect: false, memberCount: 7 }, '7 members'],
    [{ isDirect: false, memberCount: 0 }, 'No messages yet'],
  ])('fallback preview of %o is %s', (r, expected) => {
    expect(fallbackPreview(r)).toBe(expected)
  })

  it.each<[number, number | undefined, string]>([
    [2, 5, "You're in 2 of its 5 channels — join the branch"],
    [1, undefined, "You're in 1 channels — join the branch"],
  ])('ghost line for %i of %s', (joined, total, expected) => {
    expect(ghostLine(joined, total)).toBe(expected)
  })
})
