// The sidebar's groupings of rooms, as pure functions of the listed records so
// they can be checked without a client.
import type { RoomDto, SpaceChildDto, SpaceDto, SpaceMetaDto } from '../core'

export const HOME = 'home'

const notInvite = (r: RoomDto) => !r.pendingInvite
const isConversation = (r: RoomDto) => !r.isDirect && !r.pendingInvite

function childIdsOfAll(spaces: readonly SpaceDto[]): Set<string> {
  return new Set(spaces.flatMap((s) => s.childRoomIds))
}

export function notificationCount(rooms: readonly RoomDto[]): number {
  return rooms.filter(notInvite).reduce((n, r) => n + r.unread, 0)
}

export function mentionCount(rooms: readonly RoomDto[]): number {
  return rooms.filter(notInvite).reduce((n, r) => n + r.mentionHighlight, 0)
}

export const invites = (rooms: readonly RoomDto[]) => rooms.filter((r) => r.pendingInvite)
export const sentInvites = (rooms: readonly RoomDto[]) =>
  rooms.filter((r) => r.dmPartnerPending && !r.pendingInvite)
export const favorites = (rooms: readonly RoomDto[]) =>
  rooms.filter((r) => r.isFavourite && !r.pendingInvite)
export const directs = (rooms: readonly RoomDto[]) =>
  rooms.filter((r) => r.isDirect && !r.pendingInvite && !r.isFavourite && !r.dmPartnerPending)

/** Conversations of the active scope: home shows those in no space. */
export function channels(
  rooms: readonly RoomDto[],
  spaces: readonly SpaceDto[],
  activeSpaceId: string,
): RoomDto[] {
  const conversations = rooms.filter(isConversation)
  if (activeSpaceId === HOME) {
    const inSpaces = childIdsOfAll(spaces)
    return conversations.filter((r) => !inSpaces.has(r.id) && !r.isFavourite)
  }
  const space = spaces.find((s) => s.id === activeSpaceId)
  if (!space) return conversations
  const children = new Set(space.childRoomIds)
  return conversations.filter((r) => children.has(r.id))
}

export interface GhostSpace {
  spaceId: string
  name: string
  channels: RoomDto[]
}

/**
 * Conversations whose parent space the user has not joined, grouped under that
 * space's name once it is known, so they do not scatter across the home list.
 */
export function ghostSpaces(
  rooms: readonly RoomDto[],
  spaces: readonly SpaceDto[],
  ghostNames: Readonly<Record<string, string>>,
): GhostSpace[] {
  const inSpaces = childIdsOfAll(spaces)
  const listed = new Set(spaces.map((s) => s.id))
  const groups = new Map<string, RoomDto[]>()
  for (const room of rooms.filter(isConversation)) {
    const parent = room.parentSpaceId
    if (inSpaces.has(room.id) || !parent || listed.has(parent) || !ghostNames[parent]) continue
    groups.set(parent, [...(groups.get(parent) ?? []), room])
  }
  return [...groups.entries()]
    .map(([spaceId, list]) => ({ spaceId, name: ghostNames[spaceId]!, channels: list }))
    .sort((a, b) => a.name.localeCompare(b.name))
}

export function branchlessChannels(
  rooms: readonly RoomDto[],
  spaces: readonly SpaceDto[],
  ghosts: readonly GhostSpace[],
): RoomDto[] {
  const inSpaces = childIdsOfAll(spaces)
  const grouped = new Set(ghosts.flatMap((g) => g.channels.map((r) => r.id)))
  return rooms.filter(
    (r) => isConversation(r) && !inSpaces.has(r.id) && !grouped.has(r.id) && !r.isFavourite,
  )
}

export function homeBadge(rooms: readonly RoomDto[]) {
  const counted = rooms.filter(notInvite)
  const total = counted.reduce((n, r) => n + r.unread, 0)
  return {
    mentions: counted.reduce((n, r) => n + r.mentionHighlight, 0),
    dms: total,
    total,
    unread: total > 0,
  }
}

export function joinableSpaceChannels(
  children: readonly SpaceChildDto[],
  rooms: readonly RoomDto[],
): SpaceChildDto[] {
  const known = new Set(rooms.map((r) => r.id))
  const open = children.filter((c) => !c.joined && !c.isSpace && !known.has(c.id))
  return [...open.filter((c) => c.suggested), ...open.filter((c) => !c.suggested)]
}

export function channelsInSpace(rooms: readonly RoomDto[], space: SpaceDto | undefined): RoomDto[] {
  if (!space) return []
  return rooms.filter((r) => isConversation(r) && space.childRoomIds.includes(r.id))
}

export function spaceMoreCount(rooms: readonly RoomDto[], space: SpaceDto | undefined): number {
  if (!space) return 0
  const conversations = new Set(rooms.filter(isConversation).map((r) => r.id))
  return space.childRoomIds.filter((id) => !conversations.has(id)).length
}

export function spaceBadge(rooms: readonly RoomDto[], space: SpaceDto | undefined) {
  const ids = new Set(space?.childRoomIds)
  const children = rooms.filter((r) => notInvite(r) && ids.has(r.id))
  return {
    mentions: children.reduce((n, r) => n + r.mentionHighlight, 0),
    unread: children.some((r) => r.unread > 0),
  }
}

/** Whether a room stays visible when the scope changes to the given space or home. */
export function visibleInScope(
  roomId: string,
  rooms: readonly RoomDto[],
  spaces: readonly SpaceDto[],
  scope: string,
): boolean {
  if (scope === HOME) {
    const room = rooms.find((r) => r.id === roomId)
    if (!room) return false
    return room.isDirect || room.isFavourite || !childIdsOfAll(spaces).has(roomId)
  }
  return spaces.find((s) => s.id === scope)?.childRoomIds.includes(roomId) ?? false
}

export type GhostMeta = Record<string, SpaceMetaDto>
