import {
  EventType,
  KnownMembership,
  NotificationCountType,
  PushRuleActionName,
  type MatrixEvent,
  type Room,
  type RoomMember,
} from 'matrix-js-sdk'
import { PERMALINK_BASE } from '@/app/config'
import {
  type MemberDto,
  type RoomDetailsDto,
  type RoomDto,
  type SavedLists,
  type SpaceDto,
  getClient,
} from '../core'
import { lastMessageLine, type PreviewEvent } from './markdownStrip'
import { pinnedIdsOf } from './pins'
import { type RoomRecordCache, roomRecords } from './roomRecords'
import { avatarHttpUrl } from '../media'
import {
  actionLevel,
  asRecord,
  canonicalParentSpace,
  directInviter,
  directRoomIds,
  externalLabel,
  FAVOURITE_TAG,
  lastEventTs,
  isDirectRoom,
  maySendState,
  messageEventLevel,
  ownServerName,
  roleOf,
  roomDisplayName,
  serverNameOf,
  soleOtherMember,
  stateContent,
  stateText,
  roomPower,
  userPowerLevel,
  type RoomPower,
} from './roomRules'

// Synchronous listings over the client's local room state. They run on every
// room-list refresh, so they only read what sync already delivered.

const ROOM_AVATAR_SIZE = 96
const MEMBER_AVATAR_SIZE = 48

// A room's type is fixed by its creation event, so once that is known the
// answer is kept: asking the state again for a thousand rooms on every
// listing was a large part of it. An invite may not show its type yet.
const knownSpaces = new WeakMap<Room, boolean>()
function isSpace(room: Room): boolean {
  const known = knownSpaces.get(room)
  if (known !== undefined) return known
  const space = room.isSpaceRoom()
  if (room.currentState.getStateEvents(EventType.RoomCreate, '')) knownSpaces.set(room, space)
  return space
}

function isListed(room: Room): boolean {
  const membership = room.getMyMembership()
  return membership === KnownMembership.Join || membership === KnownMembership.Invite
}

function roomAvatar(room: Room): string | undefined {
  return avatarHttpUrl(stateText(room, EventType.RoomAvatar, 'url') || undefined, ROOM_AVATAR_SIZE)
}

function memberMxc(member: RoomMember | null | undefined): string | undefined {
  const url = asRecord(member?.events.member?.getContent())?.avatar_url
  return typeof url === 'string' && url ? url : undefined
}

function retentionMsOf(room: Room): number | undefined {
  const lifetime = stateContent(room, 'm.room.retention')?.max_lifetime
  return typeof lifetime === 'number' && Number.isFinite(lifetime) && lifetime > 0
    ? lifetime
    : undefined
}

function isFavourite(room: Room): boolean {
  return Object.hasOwn(room.tags, FAVOURITE_TAG)
}

/**
 * Label of a foreign server: for a direct room the partner's, otherwise the
 * room's own. Rooms whose id carries no server part are never labelled.
 */
function externalOf(room: Room, partner: string | null | undefined, isDirect: boolean) {
  const server = isDirect ? serverNameOf(partner ?? '') : serverNameOf(room.roomId)
  const own = ownServerName()
  return server && server !== own ? externalLabel(server) : undefined
}

function* newestFirst(room: Room): Generator<PreviewEvent> {
  const events = room.getLiveTimeline().getEvents()
  for (let i = events.length - 1; i >= 0; i--) yield previewEvent(room, events[i]!)
}

function previewEvent(room: Room, event: MatrixEvent): PreviewEvent {
  const sender = event.getSender() ?? ''
  return {
    type: event.getType(),
    redacted: event.isRedacted(),
    decryptionFailed: event.isDecryptionFailure(),
    content: asRecord(event.getContent()) ?? {},
    sender,
    senderName: room.getMember(sender)?.rawDisplayName,
  }
}

function roomDto(room: Room, directIds: Set<string>, withPreview = true): RoomDto {
  const pendingInvite = room.getMyMembership() === KnownMembership.Invite
  const inviter = pendingInvite ? directInviter(room) : null
  const isDirect = isDirectRoom(room, directIds) || inviter !== null
  const dmUserId = soleOtherMember(room)
  const dto: RoomDto = {
    id: room.roomId,
    name: roomDisplayName(room),
    isDirect,
    lastTs: lastEventTs(room),
    unread: room.getUnreadNotificationCount(NotificationCountType.Total),
    mentionHighlight: room.getUnreadNotificationCount(NotificationCountType.Highlight),
    memberCount: room.getJoinedMemberCount(),
    pendingInvite,
    isEncrypted: room.hasEncryptionStateEvent(),
    isFavourite: isFavourite(room),
    canAddToSpace: maySendState(room, EventType.SpaceParent),
    dmPartnerPending:
      isDirect &&
      !pendingInvite &&
      dmUserId !== null &&
      room.getMember(dmUserId)?.membership === KnownMembership.Invite,
  }
  const topic = stateText(room, EventType.RoomTopic, 'topic')
  if (topic) dto.topic = topic
  let avatarUrl = roomAvatar(room)
  if (avatarUrl === undefined && isDirect && dmUserId) {
    avatarUrl = avatarHttpUrl(memberMxc(room.getMember(dmUserId)), ROOM_AVATAR_SIZE)
  }
  if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
  if (dmUserId) dto.dmUserId = dmUserId
  const external = externalOf(room, dmUserId ?? inviter, isDirect)
  if (external) dto.external = external
  if (withPreview && !pendingInvite) {
    const preview = lastMessageLine(newestFirst(room), { myUserId: room.myUserId, isDirect })
    if (preview) dto.preview = preview
  }
  const retentionMs = retentionMsOf(room)
  if (retentionMs !== undefined) dto.retentionMs = retentionMs
  const parent = canonicalParentSpace(room)
  if (parent) dto.parentSpaceId = parent
  return dto
}

/**
 * Another client (or a race between two of ours) can leave several direct
 * rooms with the same person; the sidebar shows only the most recently active.
 * The newer record takes the older one's place, so the client's order holds.
 */
export function keepOneDmPerPartner(records: readonly RoomDto[]): RoomDto[] {
  const kept: RoomDto[] = []
  const byPartner = new Map<string, number>()
  for (const record of records) {
    const partner = record.isDirect && !record.pendingInvite ? record.dmUserId : undefined
    if (!partner) {
      kept.push(record)
      continue
    }
    const at = byPartner.get(partner)
    if (at === undefined) {
      byPartner.set(partner, kept.length)
      kept.push(record)
    } else if (record.lastTs > kept[at]!.lastTs) {
      kept[at] = record
    }
  }
  return kept
}

/** A kept record whose counts, membership or last activity the client has since changed. */
function stillCurrent(dto: RoomDto, room: Room): boolean {
  return (
    dto.unread === room.getUnreadNotificationCount(NotificationCountType.Total) &&
    dto.mentionHighlight === room.getUnreadNotificationCount(NotificationCountType.Highlight) &&
    dto.pendingInvite === (room.getMyMembership() === KnownMembership.Invite) &&
    dto.lastTs === lastEventTs(room)
  )
}

/** One malformed room cannot break the list: it is skipped, the rest listed. */
function buildOrSkip(room: Room, directIds: Set<string>, withPreview = true): RoomDto | null {
  try {
    return roomDto(room, directIds, withPreview)
  } catch (err) {
    console.warn('[chat] room skipped in listing:', room.roomId, err)
    return null
  }
}

/** Rooms one malformed room cannot break: it is skipped, the rest listed. */
function eachListable<T>(rooms: Room[], build: (room: Room) => T): T[] {
  const out: T[] = []
  for (const room of rooms) {
    try {
      out.push(build(room))
    } catch (err) {
      console.warn('[chat] room skipped in listing:', room.roomId, err)
    }
  }
  return out
}

export function listRooms(): RoomDto[] {
  const client = getClient()
  if (!client) return []
  const directIds = directRoomIds(client)
  const rooms = client.getRooms().filter((r) => isListed(r) && !isSpace(r))
  const listed = (roomRecords as RoomRecordCache<RoomDto | null>).list(
    rooms,
    (r) => buildOrSkip(r, directIds),
    (dto, r) => dto === null || stillCurrent(dto, r),
  )
  const records = keepOneDmPerPartner(listed.filter((dto): dto is RoomDto => dto !== null))
  return records.sort((a, b) => b.lastTs - a.lastTs)
}

/** Rooms filed under a space: child links whose content was not cleared. */
function childRoomIds(space: Room): string[] {
  const ids: string[] = []
  for (const event of space.currentState.getStateEvents(EventType.SpaceChild)) {
    const key = event.getStateKey()
    const content = asRecord(event.getContent())
    if (key && content && Object.keys(content).length > 0) ids.push(key)
  }
  return ids
}

function spaceDto(space: Room): SpaceDto {
  const pendingInvite = space.getMyMembership() === KnownMembership.Invite
  const dto: SpaceDto = {
    id: space.roomId,
    name: roomDisplayName(space),
    childRoomIds: pendingInvite ? [] : childRoomIds(space),
    canManage: !pendingInvite && maySendState(space, EventType.SpaceChild),
    pendingInvite,
    isPublic: stateText(space, EventType.RoomJoinRules, 'join_rule') === 'public',
  }
  const avatarUrl = roomAvatar(space)
  if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
  const topic = stateText(space, EventType.RoomTopic, 'topic')
  if (topic) dto.topic = topic
  if (!pendingInvite) dto.memberCount = space.getJoinedMemberCount()
  return dto
}

export function listSpaces(): SpaceDto[] {
  const client = getClient()
  if (!client) return []
  const spaces = client.getRooms().filter((r) => isListed(r) && isSpace(r))
  return eachListable(spaces, spaceDto).sort((a, b) => a.name.localeCompare(b.name))
}

/**
 * The lists for rooms the client does not hold yet (views of a sync response
 * it has still to process), by the same rules as the client's own listings.
 * No last-message lines: the text may still have to be decrypted.
 */
export function listsOfRooms(all: Room[], directIds: Set<string>): SavedLists {
  const listed = all.filter(isListed)
  const rooms: RoomDto[] = []
  for (const room of listed) {
    if (isSpace(room)) continue
    const dto = buildOrSkip(room, directIds, false)
    if (dto) rooms.push(dto)
  }
  return {
    rooms: keepOneDmPerPartner(rooms).sort((a, b) => b.lastTs - a.lastTs),
    spaces: eachListable(listed.filter(isSpace), spaceDto).sort((a, b) =>
      a.name.localeCompare(b.name),
    ),
  }
}

function memberDto(member: RoomMember, power: RoomPower): MemberDto {
  const powerLevel = userPowerLevel(power, member.userId)
  const dto: MemberDto = {
    userId: member.userId,
    displayName: member.rawDisplayName || member.userId,
    powerLevel,
    role: roleOf(powerLevel),
  }
  const avatarUrl = avatarHttpUrl(memberMxc(member), MEMBER_AVATAR_SIZE)
  if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
  return dto
}

// Creators of newer rooms have an unlimited level; subtracting two of those
// would give NaN, so compare instead.
function byPowerDescending(a: MemberDto, b: MemberDto): number {
  if (a.powerLevel === b.powerLevel) return 0
  return a.powerLevel > b.powerLevel ? -1 : 1
}

export function getRoomMembers(roomId: string): MemberDto[] {
  const room = getClient()?.getRoom(roomId)
  if (!room) return []
  const power = roomPower(room)
  return room
    .getJoinedMembers()
    .map((m) => memberDto(m, power))
    .sort(byPowerDescending)
}

/** Joined members and pending invitees, highest level first. */
function membersAndInvitees(room: Room): MemberDto[] {
  const power = roomPower(room)
  const joined = room.getMembersWithMembership(KnownMembership.Join)
  const invited = room.getMembersWithMembership(KnownMembership.Invite)
  // The sort is stable, so at equal levels joined members stay ahead of invited ones.
  return [
    ...joined.map((m) => ({ ...memberDto(m, power), pending: false })),
    ...invited.map((m) => ({ ...memberDto(m, power), pending: true })),
  ].sort(byPowerDescending)
}

export function getSpaceMembers(spaceId: string): MemberDto[] {
  const space = getClient()?.getRoom(spaceId)
  return space ? membersAndInvitees(space) : []
}

export function otherDmMember(roomId: string): string | null {
  const room = getClient()?.getRoom(roomId)
  return room ? soleOtherMember(room) : null
}

/** Pinned events, minus those we know were redacted since. */
export function getPinnedCount(roomId: string): number {
  const room = getClient()?.getRoom(roomId)
  return room ? pinnedCount(room) : 0
}

function pinnedCount(room: Room): number {
  return pinnedIdsOf(stateContent(room, EventType.RoomPinnedEvents)).filter(
    (id) => !room.findEventById(id)?.isRedacted(),
  ).length
}

/** Whether the user may write in the room: joined, with the level plain messages need. */
export function canPostIn(roomId: string): boolean {
  const room = getClient()?.getRoom(roomId)
  if (!room || room.getMyMembership() !== KnownMembership.Join) return false
  const power = roomPower(room)
  return (
    userPowerLevel(power, room.myUserId) >= messageEventLevel(power.levels, EventType.RoomMessage)
  )
}

/** How the user stands in a room they no longer see: left by themselves, removed, or banned. */
export type Departure = 'left' | 'removed' | 'banned'

export function departureFrom(roomId: string): Departure | null {
  const room = getClient()?.getRoom(roomId)
  if (!room) return null
  const member = room.getMember(room.myUserId)
  const membership = room.getMyMembership()
  if (membership === KnownMembership.Ban) return 'banned'
  if (membership !== KnownMembership.Leave) return null
  const sender = member?.events.member?.getSender()
  return sender && sender !== room.myUserId ? 'removed' : 'left'
}

export function isRoomMuted(roomId: string): boolean {
  const client = getClient()
  if (!client) return false
  try {
    // Throws until the first sync has loaded the push rules: not muted yet.
    const rule = client.getRoomPushRule('global', roomId)
    if (!rule || rule.enabled === false || !Array.isArray(rule.actions)) return false
    return !rule.actions.includes(PushRuleActionName.Notify)
  } catch {
    return false
  }
}

export function getRoomDetails(roomId: string): RoomDetailsDto | null {
  const room = getClient()?.getRoom(roomId)
  if (!room) return null
  const power = roomPower(room)
  const joined = room.getMyMembership() === KnownMembership.Join
  const myLevel = joined ? userPowerLevel(power, room.myUserId) : 0
  const isDirect = isDirectRoom(room)
  const joinRule = stateText(room, EventType.RoomJoinRules, 'join_rule') || 'invite'
  const details: RoomDetailsDto = {
    id: room.roomId,
    name: roomDisplayName(room),
    topic: stateText(room, EventType.RoomTopic, 'topic'),
    isDirect,
    isEncrypted: room.hasEncryptionStateEvent(),
    isPublic: joinRule === 'public',
    memberCount: room.getJoinedMemberCount(),
    members: membersAndInvitees(room),
    myPowerLevel: myLevel,
    joinRule,
    historyVisibility:
      stateText(room, EventType.RoomHistoryVisibility, 'history_visibility') || 'shared',
    guestAccess: stateText(room, EventType.RoomGuestAccess, 'guest_access') === 'can_join',
    isFavourite: isFavourite(room),
    isMuted: isRoomMuted(roomId),
    pinnedCount: pinnedCount(room),
    canRename: maySendState(room, EventType.RoomName),
    canSetAvatar: maySendState(room, EventType.RoomAvatar),
    canSetTopic: maySendState(room, EventType.RoomTopic),
    canChangeAccess: maySendState(room, EventType.RoomJoinRules),
    canChangeHistory: maySendState(room, EventType.RoomHistoryVisibility),
    canChangePermissions: maySendState(room, EventType.RoomPowerLevels),
    canPin: maySendState(room, EventType.RoomPinnedEvents),
    canSetRetention: maySendState(room, 'm.room.retention'),
    canInvite: joined && actionLevel(power.levels, 'invite', 0) <= myLevel,
    canKick: myLevel >= actionLevel(power.levels, 'kick', 50),
    canBan: myLevel >= actionLevel(power.levels, 'ban', 50),
  }
  const avatarUrl = roomAvatar(room)
  if (avatarUrl !== undefined) details.avatarUrl = avatarUrl
  const retentionMs = retentionMsOf(room)
  if (retentionMs !== undefined) details.retentionMs = retentionMs
  const external = externalOf(room, soleOtherMember(room), isDirect)
  if (external) details.external = external
  return details
}

function permalink(identifier: string): string {
  return `${PERMALINK_BASE}/#/${encodeURIComponent(identifier)}`
}

/**
 * A shareable link: the alias when the room has one (it survives upgrades),
 * else the id with our server as a route for the recipient's server to join by.
 */
export function getRoomLink(roomId: string): string {
  const client = getClient()
  if (!client) return ''
  const room = client.getRoom(roomId)
  const alias = room ? stateText(room, EventType.RoomCanonicalAlias, 'alias') : ''
  if (alias) return permalink(alias)
  const server = ownServerName()
  return server ? `${permalink(roomId)}?via=${encodeURIComponent(server)}` : permalink(roomId)
}
