import {
  EventType,
  KnownMembership,
  type MatrixClient,
  type Room,
  type RoomMember,
} from 'matrix-js-sdk'
import { WORKSPACE_DOMAIN } from '@/app/config'
import { type MemberRole, getClient, asRecord, type Content } from '../core'

export { asRecord, type Content }

// Room rules shared by the listings, notifications and the other room screens.
// Room state comes from other people's clients, so every content read here is
// type-checked: a wrong type or a missing field must never break a listing.

export const FAVOURITE_TAG = 'm.favourite'

/** Content of a state event as a record, or null when absent or not an object. */
export function stateContent(room: Room, type: string, stateKey = ''): Content | null {
  const event = room.currentState.getStateEvents(type, stateKey)
  return event ? asRecord(event.getContent()) : null
}

/** A text field of a state event; '' for anything that is not a non-empty text. */
export function stateText(room: Room, type: string, field: string): string {
  const value = stateContent(room, type)?.[field]
  return typeof value === 'string' ? value : ''
}

function isInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value)
}

/** Timestamp of the newest event in the loaded live timeline, 0 when empty. */
export function lastEventTs(room: Room): number {
  const events = room.getLiveTimeline().getEvents()
  return events[events.length - 1]?.getTs() ?? 0
}

/** Every room id that `m.direct` lists under any user. */
export function directRoomIds(client: MatrixClient | null = getClient()): Set<string> {
  const ids = new Set<string>()
  const content = asRecord(client?.getAccountData(EventType.Direct)?.getContent())
  if (!content) return ids
  for (const list of Object.values(content)) {
    if (!Array.isArray(list)) continue
    for (const id of list) if (typeof id === 'string') ids.add(id)
  }
  return ids
}

/** Members who are in the room or have been asked in. */
export function activeMembers(room: Room): RoomMember[] {
  return room
    .getMembers()
    .filter((m) => m.membership === KnownMembership.Join || m.membership === KnownMembership.Invite)
}

function otherActiveMembers(room: Room): RoomMember[] {
  return activeMembers(room).filter((m) => m.userId !== room.myUserId)
}

/**
 * An unnamed room of exactly two people reads as a direct conversation even
 * when no client recorded it in `m.direct` (other clients often forget to).
 */
export function isTwoPersonRoom(room: Room): boolean {
  return (
    room.getMyMembership() === KnownMembership.Join &&
    !room.currentState.getStateEvents(EventType.RoomName, '') &&
    activeMembers(room).length === 2
  )
}

export function isDirectRoom(room: Room, directIds: Set<string> = directRoomIds()): boolean {
  return directIds.has(room.roomId) || isTwoPersonRoom(room)
}

/** The one other person in the room, or null when there are none or several. */
export function soleOtherMember(room: Room): string | null {
  const others = otherActiveMembers(room)
  return others.length === 1 ? others[0]!.userId : null
}

/**
 * Who invited us to a pending invite that was sent as a direct message, or
 * null. When the invite state lacks our own membership event, a two-person
 * invite counts as direct and the server's first hero is the inviter.
 */
export function directInviter(room: Room): string | null {
  if (room.getMyMembership() !== KnownMembership.Invite) return null
  const own = room.currentState.getStateEvents(EventType.RoomMember, room.myUserId)
  if (own) {
    const content = asRecord(own.getContent())
    return content?.membership === KnownMembership.Invite && content.is_direct === true
      ? (own.getSender() ?? null)
      : null
  }
  return room.getDMInviter() ?? null
}

/** "@alice:example.org" → "alice", for people without a display name. */
function localName(userId: string): string {
  const bare = userId.replace(/^@/, '')
  const colon = bare.indexOf(':')
  return colon < 0 ? bare : bare.slice(0, colon)
}

function memberLabel(member: RoomMember): string {
  const display = member.rawDisplayName
  return display && display !== member.userId ? display : localName(member.userId)
}

/**
 * The SDK appends " (@user:server)" to a display name that another member
 * shares. In a two-person room that other member is ourselves, and the suffix
 * only adds noise.
 */
export function withoutDisambiguation(name: string): string {
  // Scanned by hand rather than with an end-anchored pattern, which would
  // retry from every "(@" and go quadratic on a hostile display name.
  let end = name.length
  while (end > 0 && name[end - 1] === ' ') end--
  if (name[end - 1] !== ')') return name
  const open = name.indexOf('(@', name.lastIndexOf(')', end - 2) + 1)
  if (open < 0 || open >= end - 1) return name
  let start = open
  while (start > 0 && name[start - 1] === ' ') start--
  return name.slice(0, start)
}

export function roomDisplayName(room: Room): string {
  if (room.currentState.getStateEvents(EventType.RoomName, '')) return room.name
  if (isTwoPersonRoom(room)) return withoutDisambiguation(room.name)
  const names = otherActiveMembers(room).map(memberLabel)
  if (names.length === 0) return room.name || 'New group'
  if (names.length <= 3) return names.join(', ')
  return `${names.slice(0, 2).join(', ')} & ${names.length - 2} more`
}

/** The server part of a user, room or alias id, without any port. */
export function serverNameOf(id: string): string {
  const colon = id.indexOf(':')
  if (colon < 0) return ''
  const rest = id.slice(colon + 1)
  const port = rest.indexOf(':')
  return port < 0 ? rest : rest.slice(0, port)
}

export function ownServerName(): string {
  return serverNameOf(getClient()?.getUserId() ?? '')
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

/** A hosted workspace is shown by its short name, any other server as is. */
export function externalLabel(serverName: string, domain: string = WORKSPACE_DOMAIN): string {
  const match = new RegExp(`^([A-Za-z0-9-]+)\\.${escapeRegExp(domain)}$`, 'i').exec(serverName)
  return match ? match[1]! : serverName
}

export function roleOf(powerLevel: number): MemberRole {
  if (powerLevel >= 100) return 'admin'
  if (powerLevel >= 50) return 'moderator'
  return 'member'
}

export function powerLevelsOf(room: Room): Content | null {
  return stateContent(room, EventType.RoomPowerLevels)
}

// Room versions before 12 give creators no special standing; from 12 on, the
// creator and any additional creators outrank every level a room can set.
const PRE_CREATOR_VERSIONS = new Set(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11'])
const NO_CREATORS: ReadonlySet<string> = new Set()

/** Users whose power the room version makes unlimited. */
// The creation event never changes, so its creators are worked out once per
// room: every permission check of every listed room asks for them.
const creatorsOf = new WeakMap<Room, ReadonlySet<string>>()

export function roomCreators(room: Room): ReadonlySet<string> {
  const known = creatorsOf.get(room)
  if (known) return known
  const create = room.currentState.getStateEvents(EventType.RoomCreate, '')
  if (!create) return NO_CREATORS
  const content = asRecord(create.getContent())
  const version = typeof content?.room_version === 'string' ? content.room_version : '1'
  let creators: ReadonlySet<string> = NO_CREATORS
  if (!PRE_CREATOR_VERSIONS.has(version)) {
    const found = new Set<string>()
    const sender = create.getSender()
    if (sender) found.add(sender)
    const additional = content?.additional_creators
    if (Array.isArray(additional)) {
      for (const id of additional) if (typeof id === 'string') found.add(id)
    }
    creators = found
  }
  creatorsOf.set(room, creators)
  return creators
}

/** Power context of one room: its levels content and its creators. */
export interface RoomPower {
  levels: Content | null
  creators: ReadonlySet<string>
}

export function roomPower(room: Room): RoomPower {
  return { levels: powerLevelsOf(room), creators: roomCreators(room) }
}

export function userPowerLevel(power: RoomPower, userId: string): number {
  if (power.creators.has(userId)) return Infinity
  const levels = power.levels
  if (!levels) return 0
  const own = asRecord(levels.users)?.[userId]
  if (isInteger(own)) return own
  return isInteger(levels.users_default) ? levels.users_default : 0
}

/** The level a state event needs; a room without power levels lets anyone send. */
export function stateEventLevel(levels: Content | null, eventType: string): number {
  if (!levels) return 0
  const own = asRecord(levels.events)?.[eventType]
  if (isInteger(own)) return own
  return isInteger(levels.state_default) ? levels.state_default : 50
}

/** A named level such as `kick` or `ban`, with the protocol's default when unset. */
export function actionLevel(levels: Content | null, action: string, fallback: number): number {
  const value = levels?.[action]
  return isInteger(value) ? value : fallback
}

/** The level a message event needs; a room without power levels lets anyone send. */
export function messageEventLevel(levels: Content | null, eventType: string): number {
  if (!levels) return 0
  const own = asRecord(levels.events)?.[eventType]
  if (isInteger(own)) return own
  return isInteger(levels.events_default) ? levels.events_default : 0
}

export function maySendStateWith(power: RoomPower, userId: string, eventType: string): boolean {
  return userPowerLevel(power, userId) >= stateEventLevel(power.levels, eventType)
}

export function maySendState(room: Room, eventType: string): boolean {
  return maySendStateWith(roomPower(room), room.myUserId, eventType)
}

/**
 * The space a room belongs to: among its filled-in parent links, the first one
 * marked canonical, else the first.
 */
export function canonicalParentSpace(room: Room): string | null {
  let first: string | null = null
  for (const event of room.currentState.getStateEvents(EventType.SpaceParent)) {
    const key = event.getStateKey()
    const content = asRecord(event.getContent())
    if (!key || !content || Object.keys(content).length === 0) continue
    if (content.canonical === true) return key
    first ??= key
  }
  return first
}
