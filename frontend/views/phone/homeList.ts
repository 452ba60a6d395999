// What the phone home list shows for a scope and chip, as pure functions of
// the listed records so every rule can be checked without a store.
import type { RoomDto, SidebarPrefs, SpaceDto } from '@/client/core'

export type Chip = 'all' | 'unread' | 'dms' | 'channels'
export type Scope = { kind: 'favorites' } | { kind: 'home' } | { kind: 'space'; space: SpaceDto }
export type GroupKey = 'fav' | 'convo' | 'dm'

export interface RoomGroup {
  /** null for the one unlabelled group of a filtered list. */
  key: GroupKey | null
  label: string
  rooms: RoomDto[]
}

export const CHIP_LABELS: Record<Chip, string> = {
  all: 'All',
  unread: 'Unread',
  dms: 'DMs',
  channels: 'Conversations',
}

/** The chips a scope offers; the favourites tab has none. */
export function chipsOf(scope: Scope): Chip[] {
  if (scope.kind === 'favorites') return []
  return scope.kind === 'home'
    ? ['all', 'unread', 'dms', 'channels']
    : ['all', 'unread', 'channels']
}

export function roomsOfScope(
  rooms: readonly RoomDto[],
  spaces: readonly SpaceDto[],
  scope: Scope,
): RoomDto[] {
  if (scope.kind === 'favorites') return rooms.filter((r) => r.isFavourite && !r.pendingInvite)
  if (scope.kind === 'space') {
    const children = new Set(scope.space.childRoomIds)
    return rooms.filter((r) => !r.isDirect && !r.pendingInvite && children.has(r.id))
  }
  const inSpaces = new Set(spaces.flatMap((s) => s.childRoomIds))
  return rooms.filter(
    (r) =>
      !r.pendingInvite &&
      !r.dmPartnerPending &&
      (r.isDirect || r.isFavourite || !inSpaces.has(r.id)),
  )
}

const byNewest = (a: RoomDto, b: RoomDto) => b.lastTs - a.lastTs

const CHIP_TEST: Record<Chip, (r: RoomDto) => boolean> = {
  all: () => true,
  unread: (r) => r.unread > 0 || r.mentionHighlight > 0,
  dms: (r) => r.isDirect,
  channels: (r) => !r.isDirect,
}

/** The rooms a chip keeps, newest activity first. */
export function filterByChip(rooms: readonly RoomDto[], chip: Chip): RoomDto[] {
  return rooms.filter(CHIP_TEST[chip]).sort(byNewest)
}

const HOME_GROUPS: { key: GroupKey; label: string; test: (r: RoomDto) => boolean }[] = [
  { key: 'fav', label: 'Favorites', test: (r) => r.isFavourite },
  { key: 'convo', label: 'Conversations', test: (r) => !r.isDirect && !r.isFavourite },
  { key: 'dm', label: 'Direct messages', test: (r) => r.isDirect && !r.isFavourite },
]

/**
 * Splits an already filtered list into the groups shown. Only the chip "All"
 * outside the favourites tab is grouped; the home groups follow the user's
 * arrangement, and a group the user hid is left out (the chips still list
 * its rooms).
 */
export function groupRooms(
  filtered: readonly RoomDto[],
  scope: Scope,
  chip: Chip,
  prefs: SidebarPrefs,
): RoomGroup[] {
  const sorted = [...filtered].sort(byNewest)
  if (scope.kind === 'favorites' || chip !== 'all') {
    return sorted.length ? [{ key: null, label: '', rooms: sorted }] : []
  }
  if (scope.kind === 'space') {
    return sorted.length ? [{ key: 'convo', label: 'Conversations', rooms: sorted }] : []
  }
  const place = (key: string) => {
    const i = prefs.order.indexOf(key)
    return i === -1 ? prefs.order.length : i
  }
  return HOME_GROUPS.filter((g) => !prefs.hidden.includes(g.key))
    .map((g) => ({ key: g.key, label: g.label, rooms: sorted.filter(g.test) }))
    .filter((g) => g.rooms.length > 0)
    .sort((a, b) => place(a.key) - place(b.key))
}

export interface SpaceBadge {
  mentions: number
  unread: boolean
}

/**
 * The scope row: invites first, then by how much wants attention (a mention
 * outweighs any amount of unread), ties keeping the store's order.
 */
export function orderScopeSpaces(
  spaces: readonly SpaceDto[],
  badgeOf: (spaceId: string) => SpaceBadge,
): SpaceDto[] {
  const score = (s: SpaceDto) => {
    if (s.pendingInvite) return Infinity
    const b = badgeOf(s.id)
    return b.mentions * 10 + (b.unread ? 1 : 0)
  }
  return spaces
    .map((space, index) => ({ space, index, score: score(space) }))
    .sort((a, b) => (a.score === b.score ? a.index - b.index : b.score - a.score))
    .map((e) => e.space)
}

export function memberLabel(count: number): string {
  return `${count} ${count === 1 ? 'member' : 'members'}`
}

/** The second line of a room that has no last message to show. */
export function fallbackPreview(room: Pick<RoomDto, 'isDirect' | 'memberCount'>): string {
  if (room.isDirect || !room.memberCount) return 'No messages yet'
  return memberLabel(room.memberCount)
}

/** A row's count: mentions when there are any, else unread; 0 shows nothing. */
export function rowCount(room: Pick<RoomDto, 'unread' | 'mentionHighlight'>): {
  n: number
  mention: boolean
} {
  return room.mentionHighlight > 0
    ? { n: room.mentionHighlight, mention: true }
    : { n: room.unread, mention: false }
}

/** " You're in N of its M channels — join the branch ", M only when known. */
export function ghostLine(joined: number, childCount: number | undefined): string {
  const of = childCount === undefined ? '' : ` of its ${childCount}`
  return `You're in ${joined}${of} channels — join the branch`
}
