import {
  EventType,
  KnownMembership,
  Preset,
  PushRuleActionName,
  PushRuleKind,
  Visibility,
  type ICreateRoomOpts,
  type ICreateRoomStateEvent,
  type MatrixClient,
  type Room,
} from 'matrix-js-sdk'
import { forgetSpaceMeta } from './directory'
import { errcodeOf, getClient, onStartReset, requireClient } from '../core'
import {
  activeMembers,
  asRecord,
  directInviter,
  FAVOURITE_TAG,
  lastEventTs,
  ownServerName,
  serverNameOf,
  stateContent,
} from './roomRules'

// Room-level actions. Homeserver errors reach the caller unchanged, so screens
// can map errcodes to their own texts; only the two direct-message texts below
// are raised here.

const ENCRYPTION_STATE: ICreateRoomStateEvent = {
  type: EventType.RoomEncryption,
  state_key: '',
  content: { algorithm: 'm.megolm.v1.aes-sha2' },
}

// Calls publish a membership state event; by default that needs moderator
// rights, which would stop ordinary members of our own groups from calling.
const CALL_LEVELS: NonNullable<ICreateRoomOpts['power_level_content_override']> = {
  events: { 'org.matrix.msc3401.call.member': 0, 'm.call.member': 0, 'm.rtc.member': 0 },
}

function httpStatusOf(err: unknown): number | undefined {
  const status = asRecord(err)?.httpStatus
  return typeof status === 'number' ? status : undefined
}

/** Our own server exactly as our id names it (port included), for `via` lists. */
function ownVia(client: MatrixClient): string[] {
  const userId = client.getUserId() ?? ''
  const colon = userId.indexOf(':')
  const server = colon < 0 ? '' : userId.slice(colon + 1)
  return server ? [server] : []
}

// ---- m.direct ----

// Each write sends the whole m.direct content, so two writes started together
// would each drop the other's room. Queued writes read the content only once
// the previous write has come back through sync.
let directWrites: Promise<void> = Promise.resolve()
onStartReset(() => {
  directWrites = Promise.resolve()
})

async function writeDirectEntry(client: MatrixClient, partner: string, roomId: string) {
  const current = asRecord(client.getAccountData(EventType.Direct)?.getContent()) ?? {}
  const list = Array.isArray(current[partner]) ? (current[partner] as unknown[]) : []
  if (list.includes(roomId)) return
  const next = { ...current, [partner]: [...list, roomId] } as Record<string, string[]>
  await client.setAccountData(EventType.Direct, next)
}

function recordDirectRoom(client: MatrixClient, partner: string, roomId: string): Promise<void> {
  const write = directWrites.then(() => writeDirectEntry(client, partner, roomId))
  directWrites = write.catch(() => undefined)
  return write
}

// ---- spaces ----

export async function createSpace(name: string, isPublic = false): Promise<string> {
  const client = requireClient()
  const { room_id } = await client.createRoom({
    name: name.trim(),
    creation_content: { type: 'm.space' },
    preset: isPublic ? Preset.PublicChat : Preset.PrivateChat,
    visibility: isPublic ? Visibility.Public : Visibility.Private,
  })
  return room_id
}

/** The servers a space names for reaching one of its rooms. */
function childVia(space: Room | null, roomId: string): string[] | undefined {
  const via = space ? stateContent(space, EventType.SpaceChild, roomId)?.via : undefined
  if (!Array.isArray(via)) return undefined
  const servers = via.filter((s): s is string => typeof s === 'string' && s !== '')
  return servers.length ? servers : undefined
}

export async function joinSpaceWithChannels(spaceId: string, roomIds: string[]): Promise<void> {
  const client = requireClient()
  await client.joinRoom(spaceId)
  forgetSpaceMeta(spaceId)
  const failed: string[] = []
  for (const roomId of roomIds) {
    if (client.getRoom(roomId)?.getMyMembership() === KnownMembership.Join) continue
    try {
      await client.joinRoom(roomId, { viaServers: childVia(client.getRoom(spaceId), roomId) })
    } catch {
      failed.push(roomId)
    }
  }
  if (failed.length) {
    console.warn('[chat] joinSpaceWithChannels: some channels failed to join', failed)
  }
}

export async function addRoomToSpace(spaceId: string, roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const via = ownVia(client)
  await client.sendStateEvent(spaceId, EventType.SpaceChild, { via }, roomId)
  // The parent link needs rights in the room itself, which a space manager may
  // lack; the child link alone already files the room under the space.
  try {
    await client.sendStateEvent(roomId, EventType.SpaceParent, { via, canonical: true }, spaceId)
  } catch (err) {
    console.warn('[chat] addRoomToSpace: parent link not set', errcodeOf(err) ?? err)
  }
}

export async function removeRoomFromSpace(spaceId: string, roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  await client.sendStateEvent(spaceId, EventType.SpaceChild, {}, roomId)
  try {
    await client.sendStateEvent(roomId, EventType.SpaceParent, {}, spaceId)
  } catch (err) {
    console.warn('[chat] removeRoomFromSpace: parent link not cleared', errcodeOf(err) ?? err)
  }
}

// ---- direct messages and new rooms ----

/**
 * Our newest unnamed room with exactly us and `userId` in it. Rooms that
 * m.direct lists for the user are looked at first, then every other room, so
 * a DM another client forgot to record is still found.
 */
function existingDirectRoom(client: MatrixClient, userId: string): string | null {
  const me = client.getUserId()
  const direct = asRecord(client.getAccountData(EventType.Direct)?.getContent())
  const listed = direct?.[userId]
  const candidates: Room[] = []
  if (Array.isArray(listed)) {
    for (const id of listed) {
      const room = typeof id === 'string' ? client.getRoom(id) : null
      if (room) candidates.push(room)
    }
  }
  candidates.push(...client.getRooms())
  const seen = new Set<string>()
  let best: Room | null = null
  for (const room of candidates) {
    if (seen.has(room.roomId)) continue
    seen.add(room.roomId)
    if (room.getMyMembership() !== KnownMembership.Join) continue
    if (room.currentState.getStateEvents(EventType.RoomName, '')) continue
    const ids = activeMembers(room).map((m) => m.userId)
    if (ids.length !== 2 || !ids.includes(me ?? '') || !ids.includes(userId)) continue
    if (!best || lastEventTs(room) > lastEventTs(best)) best = room
  }
  return best?.roomId ?? null
}

async function createDirectRoom(client: MatrixClient, userId: string): Promise<string> {
  const theirServer = serverNameOf(userId)
  // Ask a foreign server about the person first: a typo or an unreachable
  // server would otherwise leave an empty room behind.
  if (theirServer !== ownServerName()) {
    try {
      await client.getProfileInfo(userId)
    } catch (err) {
      if (errcodeOf(err) === 'M_NOT_FOUND' || httpStatusOf(err) === 404) {
        throw new Error(
          `No user "${userId}" on their server — double-check the exact handle (e.g. @name:${theirServer || 'server'}).`,
        )
      }
      throw new Error("Can't reach their server — it may be down or not federated with yours.")
    }
  }
  const { room_id } = await client.createRoom({
    preset: Preset.TrustedPrivateChat,
    invite: [userId],
    is_direct: true,
    initial_state: [ENCRYPTION_STATE],
  })
  recordDirectRoom(client, userId, room_id).catch((err) =>
    console.warn('[chat] could not record the direct room', errcodeOf(err) ?? err),
  )
  return room_id
}

// Two quick clicks on "Message" must not make two rooms. Nor may a click that
// comes after the creation finished but before sync has delivered the room.
const directCreations = new Map<string, Promise<string>>()
const createdNotYetSynced = new Map<string, string>()
onStartReset(() => {
  directCreations.clear()
  createdNotYetSynced.clear()
})

export async function startDirectMessage(userId: string): Promise<string> {
  const client = requireClient()
  const created = createdNotYetSynced.get(userId)
  if (created) {
    // Sync may deliver the room before its members: it stays the answer
    // until the user has left it.
    const membership = client.getRoom(created)?.getMyMembership()
    if (membership !== KnownMembership.Leave && membership !== KnownMembership.Ban) return created
    createdNotYetSynced.delete(userId)
  }
  const existing = existingDirectRoom(client, userId)
  if (existing) return existing
  const inFlight = directCreations.get(userId)
  if (inFlight) return inFlight
  const creation = createDirectRoom(client, userId)
    .then((roomId) => {
      createdNotYetSynced.set(userId, roomId)
      return roomId
    })
    .finally(() => {
      if (directCreations.get(userId) === creation) directCreations.delete(userId)
    })
  directCreations.set(userId, creation)
  return creation
}

export async function createGroup(userIds: string[], name?: string): Promise<string> {
  const client = requireClient()
  const options: ICreateRoomOpts = {
    preset: Preset.PrivateChat,
    invite: [...new Set(userIds.filter((id) => id.trim() !== ''))],
    initial_state: [ENCRYPTION_STATE],
    power_level_content_override: CALL_LEVELS,
  }
  if (name?.trim()) options.name = name.trim()
  const { room_id } = await client.createRoom(options)
  return room_id
}

/** An unencrypted channel is public: listed in the room directory for anyone to join. */
export async function createChannel(name: string, encrypted = true): Promise<string> {
  const client = requireClient()
  const options: ICreateRoomOpts = encrypted
    ? {
        name,
        preset: Preset.PrivateChat,
        initial_state: [ENCRYPTION_STATE],
        power_level_content_override: CALL_LEVELS,
      }
    : {
        name,
        preset: Preset.PublicChat,
        visibility: Visibility.Public,
        power_level_content_override: CALL_LEVELS,
      }
  const { room_id } = await client.createRoom(options)
  return room_id
}

// ---- membership ----

export async function acceptInvite(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  // The invite's is_direct flag lives on the invite event, which the join replaces.
  const room = client.getRoom(roomId)
  const inviter = room ? directInviter(room) : null
  await client.joinRoom(roomId)
  if (inviter) await recordDirectRoom(client, inviter, roomId)
}

export async function declineInvite(roomId: string): Promise<void> {
  await getClient()?.leave(roomId)
}

export async function leaveRoom(roomId: string): Promise<void> {
  await getClient()?.leave(roomId)
}

export async function inviteToRoom(roomId: string, userId: string): Promise<void> {
  await getClient()?.invite(roomId, userId)
}

// ---- per-room switches ----

export async function setRoomMuted(roomId: string, muted: boolean): Promise<void> {
  const client = getClient()
  if (!client) return
  if (!client.pushRules) await client.getPushRules()
  const rule = client.getRoomPushRule('global', roomId)
  const silences =
    Array.isArray(rule?.actions) && rule.actions.includes(PushRuleActionName.DontNotify)
  const mute = () =>
    client.addPushRule('global', PushRuleKind.RoomSpecific, roomId, {
      actions: [PushRuleActionName.DontNotify],
    })
  const unmute = () => client.deletePushRule('global', PushRuleKind.RoomSpecific, roomId)
  if (muted && !rule) {
    await mute()
  } else if (muted && !silences) {
    // A room rule that notifies (e.g. "all messages") is replaced outright;
    // the new rule also starts enabled even if the old one had been disabled.
    await unmute()
    await mute()
  } else if (!muted && silences) {
    await unmute()
  }
  // Reload so isRoomMuted answers from the new rules straight away.
  await client.getPushRules()
}

export async function setFavourite(roomId: string, favourite: boolean): Promise<void> {
  const client = getClient()
  if (!client) return
  if (favourite) await client.setRoomTag(roomId, FAVOURITE_TAG, { order: 0.5 })
  else await client.deleteRoomTag(roomId, FAVOURITE_TAG)
}
