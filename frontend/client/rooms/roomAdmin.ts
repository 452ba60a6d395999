import {
  EventType,
  KnownMembership,
  Preset,
  Visibility,
  type ICreateRoomStateEvent,
  type MatrixClient,
} from 'matrix-js-sdk'
import { errcodeOf, getClient, requireClient } from '../core'
import { uploadMedia, avatarHttpUrl } from '../media'
import { asRecord, maySendState, powerLevelsOf, stateText, type Content } from './roomRules'

// The operations behind the room and space settings. Each sends one state
// event or one membership or directory request and leaves the lists to the
// next sync. Server refusals (most often M_FORBIDDEN for a level too low)
// reach the caller unchanged, so a screen never reports a change that the
// server turned down.

export const PUBLIC_NOT_ENCRYPTABLE = 'Public channels cannot be encrypted'
const BANNED_AVATAR_SIZE = 48
const RETENTION_TYPE = 'm.room.retention'
const MEGOLM = 'm.megolm.v1.aes-sha2'

export interface RoomPermissionsDto {
  canEdit: boolean
  sendMessages: number
  invite: number
  redact: number
  kick: number
  ban: number
  pin: number
  editProfile: number
  manageRoles: number
}

export type PermissionKey = Exclude<keyof RoomPermissionsDto, 'canEdit'>

export interface BannedMemberDto {
  userId: string
  displayName: string
  avatarUrl?: string
}

export type HistoryVisibility = 'shared' | 'invited' | 'joined' | 'world_readable'

/** Where each permission lives in the power-levels content. */
const PERMISSION_FIELDS: Record<PermissionKey, { top?: string; events?: string[] }> = {
  sendMessages: { top: 'events_default' },
  invite: { top: 'invite' },
  redact: { top: 'redact' },
  kick: { top: 'kick' },
  ban: { top: 'ban' },
  pin: { events: [EventType.RoomPinnedEvents] },
  editProfile: { events: [EventType.RoomName, EventType.RoomTopic, EventType.RoomAvatar] },
  manageRoles: { events: [EventType.RoomPowerLevels] },
}

function level(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

/** The permissions as the settings screen shows them, from a power-levels content. */
export function permissionsOf(levels: Content | null, canEdit: boolean): RoomPermissionsDto {
  const l = levels ?? {}
  const events = asRecord(l.events) ?? {}
  const stateDefault = level(l.state_default) ?? 50
  const stateLevel = (type: string) => level(events[type]) ?? stateDefault
  return {
    canEdit,
    sendMessages: level(l.events_default) ?? 0,
    invite: level(l.invite) ?? 0,
    redact: level(l.redact) ?? 50,
    kick: level(l.kick) ?? 50,
    ban: level(l.ban) ?? 50,
    pin: stateLevel(EventType.RoomPinnedEvents),
    editProfile: stateLevel(EventType.RoomName),
    manageRoles: stateLevel(EventType.RoomPowerLevels),
  }
}

/** A copy of the content with one permission changed; null for a key we do not know. */
export function withPermission(levels: Content, key: string, value: number): Content | null {
  const fields = Object.hasOwn(PERMISSION_FIELDS, key)
    ? PERMISSION_FIELDS[key as PermissionKey]
    : undefined
  if (!fields) return null
  const next: Content = { ...levels, events: { ...(asRecord(levels.events) ?? {}) } }
  if (fields.top) next[fields.top] = value
  for (const type of fields.events ?? []) (next.events as Content)[type] = value
  return next
}

/** A copy of the content with one user's level set, everything else kept. */
export function withUserLevel(levels: Content, userId: string, value: number): Content {
  return { ...levels, users: { ...(asRecord(levels.users) ?? {}), [userId]: value } }
}

/**
 * The room's power levels as they stand. Before the first sync has finished
 * the local copy may be missing or old, so the server is asked instead.
 */
async function currentPowerLevels(client: MatrixClient, roomId: string): Promise<Content> {
  const room = client.getRoom(roomId)
  if (room && client.isInitialSyncComplete()) return powerLevelsOf(room) ?? {}
  try {
    return asRecord(await client.getStateEvent(roomId, EventType.RoomPowerLevels, '')) ?? {}
  } catch (err) {
    if (errcodeOf(err) === 'M_NOT_FOUND') return {}
    throw err
  }
}

async function sendState(roomId: string, type: string, content: Content): Promise<void> {
  // The SDK types contents per event type; ours are built to the protocol here.
  await requireClient().sendStateEvent(roomId, type as never, content as never, '')
}

export async function renameRoom(roomId: string, name: string): Promise<void> {
  await sendState(roomId, EventType.RoomName, { name: name.trim() })
}

export async function setRoomTopic(roomId: string, topic: string): Promise<void> {
  const text = topic.trim()
  await sendState(roomId, EventType.RoomTopic, {
    topic: text,
    'm.topic': { 'm.text': [{ body: text, mimetype: 'text/plain' }] },
  })
}

export async function setRoomAvatar(roomId: string, file: File): Promise<void> {
  requireClient()
  const url = await uploadMedia(file, { name: file.name, type: file.type })
  await sendState(roomId, EventType.RoomAvatar, { url })
}

export async function setMemberPowerLevel(
  roomId: string,
  userId: string,
  value: number,
): Promise<void> {
  const client = requireClient()
  const levels = await currentPowerLevels(client, roomId)
  await sendState(roomId, EventType.RoomPowerLevels, withUserLevel(levels, userId, value))
}

export async function kickMember(roomId: string, userId: string, reason?: string): Promise<void> {
  await requireClient().kick(roomId, userId, reason)
}

export async function banMember(roomId: string, userId: string, reason?: string): Promise<void> {
  await requireClient().ban(roomId, userId, reason)
}

export async function unbanMember(roomId: string, userId: string): Promise<void> {
  await requireClient().unban(roomId, userId)
}

export function getBannedMembers(roomId: string): BannedMemberDto[] {
  const room = getClient()?.getRoom(roomId)
  if (!room) return []
  return room.getMembersWithMembership(KnownMembership.Ban).map((m) => {
    const dto: BannedMemberDto = { userId: m.userId, displayName: m.rawDisplayName || m.userId }
    const avatarUrl = avatarHttpUrl(m.getMxcAvatarUrl(), BANNED_AVATAR_SIZE)
    if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
    return dto
  })
}

export function getRoomPermissions(roomId: string): RoomPermissionsDto | null {
  const room = getClient()?.getRoom(roomId)
  if (!room) return null
  return permissionsOf(powerLevelsOf(room), maySendState(room, EventType.RoomPowerLevels))
}

export async function setRoomPermission(roomId: string, key: string, value: number): Promise<void> {
  const client = requireClient()
  const next = withPermission(await currentPowerLevels(client, roomId), key, value)
  if (next) await sendState(roomId, EventType.RoomPowerLevels, next)
}

export async function setRoomPublic(roomId: string, isPublic: boolean): Promise<void> {
  await sendState(roomId, EventType.RoomJoinRules, { join_rule: isPublic ? 'public' : 'invite' })
}

export async function setHistoryVisibility(
  roomId: string,
  value: HistoryVisibility,
): Promise<void> {
  await sendState(roomId, EventType.RoomHistoryVisibility, { history_visibility: value })
}

export async function getRoomDirectoryVisibility(roomId: string): Promise<boolean> {
  try {
    const answer = await getClient()?.getRoomDirectoryVisibility(roomId)
    return answer?.visibility === Visibility.Public
  } catch {
    return false
  }
}

export async function setRoomDirectoryVisibility(roomId: string, listed: boolean): Promise<void> {
  await requireClient().setRoomDirectoryVisibility(
    roomId,
    listed ? Visibility.Public : Visibility.Private,
  )
}

/** 0 (or less) hands retention back to the server's own policy. */
export async function setRoomRetention(roomId: string, ms: number): Promise<void> {
  await sendState(roomId, RETENTION_TYPE, ms > 0 ? { max_lifetime: ms } : {})
}

export async function enableEncryption(roomId: string): Promise<void> {
  const client = requireClient()
  const room = client.getRoom(roomId)
  // Anyone may join a public room and read along, so encrypting it would only
  // lock newcomers out of the history while protecting nothing.
  if (room && stateText(room, EventType.RoomJoinRules, 'join_rule') === 'public') {
    throw new Error(PUBLIC_NOT_ENCRYPTABLE)
  }
  await sendState(roomId, EventType.RoomEncryption, { algorithm: MEGOLM })
}

export function isRoomEncrypted(roomId: string): boolean {
  return getClient()?.getRoom(roomId)?.hasEncryptionStateEvent() ?? false
}

// ---- diagnostics for the debug handle ----

export async function debugEnableEncryption(roomId: string): Promise<boolean> {
  if (!getClient()) return false
  if (!isRoomEncrypted(roomId)) {
    await sendState(roomId, EventType.RoomEncryption, { algorithm: MEGOLM })
  }
  return true
}

const ENCRYPTION_STATE: ICreateRoomStateEvent = {
  type: EventType.RoomEncryption,
  state_key: '',
  content: { algorithm: MEGOLM },
}

export async function debugCreateEncryptedRoom(userId: string): Promise<string> {
  const { room_id } = await requireClient().createRoom({
    preset: Preset.TrustedPrivateChat,
    invite: [userId],
    is_direct: true,
    initial_state: [ENCRYPTION_STATE],
  })
  return room_id
}
