import { NotificationCountType, ReceiptType } from 'matrix-js-sdk'
import { roomDisplayName } from './roomRules'
import { getClient, matrixRequest, state } from '../core'

const CLEAR_LIMIT = 25
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

const PROBE_FILTER = JSON.stringify({
  room: { timeline: { limit: 1 }, state: { types: [] }, ephemeral: { types: [] } },
  presence: { types: [] },
  account_data: { types: [] },
})

interface ProbeResponse {
  rooms?: { join?: Record<string, { unread_notifications?: { notification_count?: unknown } }> }
}

/**
 * The server sometimes keeps counting a room as unread after every message in
 * it was read here (a receipt lost while offline). Asks the server for its
 * counts and sends a private receipt for rooms that are read locally but not
 * on the server. An aborted `signal` ends it at once (the client stopped or
 * another account took over).
 */
export async function clearStuckUnread(signal?: AbortSignal): Promise<{ cleared: string[] }> {
  const client = getClient()
  const token = client?.getAccessToken()
  const cleared: string[] = []
  if (!client || !token) return { cleared }
  try {
    const body = await matrixRequest<ProbeResponse>(client.getHomeserverUrl(), '/sync', {
      accessToken: token,
      query: { timeout: 0, filter: PROBE_FILTER },
      signal,
    })
    for (const [roomId, room] of Object.entries(body.rooms?.join ?? {})) {
      if (cleared.length >= CLEAR_LIMIT || signal?.aborted) break
      const serverCount = room?.unread_notifications?.notification_count
      if (typeof serverCount !== 'number' || serverCount === 0) continue
      const local = client.getRoom(roomId)
      if (!local || local.getUnreadNotificationCount(NotificationCountType.Total) > 0) continue
      const last = local.getLiveTimeline().getEvents().at(-1)
      if (!last) continue
      await client.sendReadReceipt(last, ReceiptType.ReadPrivate, true).catch(() => undefined)
      cleared.push(roomId)
      await sleep(150)
    }
  } catch {
    // A probe that fails changes nothing; the rooms cleared so far stand.
  }
  return { cleared }
}

export interface UnreadRoomDiag {
  name: string
  roomId: string
  membership: string
  total: number
  highlight: number
  threadUnreadCount: number
  isSpace: boolean
  encrypted: boolean
  lastEventType: string | undefined
  lastEventDecryptFailure: boolean
  lastEventFromMe: boolean
  memberCount: number
}

/** Where the unread total comes from, for the debug handle. */
export function unreadDiag(): { total: number; rooms: UnreadRoomDiag[] } {
  const client = getClient()
  if (!client) return { total: 0, rooms: [] }
  const me = client.getUserId()
  const rooms: UnreadRoomDiag[] = []
  let total = 0
  for (const room of client.getRooms()) {
    const roomTotal = room.getUnreadNotificationCount(NotificationCountType.Total)
    const highlight = room.getUnreadNotificationCount(NotificationCountType.Highlight)
    total += roomTotal
    if (roomTotal === 0 && highlight === 0) continue
    const last = room.getLiveTimeline().getEvents().at(-1)
    rooms.push({
      name: roomDisplayName(room),
      roomId: room.roomId,
      membership: room.getMyMembership(),
      total: roomTotal,
      highlight,
      threadUnreadCount: room
        .getThreads()
        .filter((t) => room.getThreadUnreadNotificationCount(t.id, NotificationCountType.Total) > 0)
        .length,
      isSpace: room.isSpaceRoom(),
      encrypted: room.hasEncryptionStateEvent(),
      lastEventType: last?.getType(),
      lastEventDecryptFailure: last?.isDecryptionFailure() ?? false,
      lastEventFromMe: last?.getSender() === me,
      memberCount: room.getJoinedMemberCount(),
    })
  }
  return { total, rooms }
}

/** Where the user's read position sits in a room, for the debug handle. */
export function readReceiptDiag(roomId: string): Record<string, unknown> {
  const client = state.client
  if (!client) return { err: 'no client' }
  const room = client.getRoom(roomId)
  if (!room) return { err: 'no room' }
  const me = client.getUserId() ?? ''
  const events = room.getLiveTimeline().getEvents()
  const upToReal = room.getEventReadUpTo(me, true)
  const upToAny = room.getEventReadUpTo(me, false)
  const inWindow = (id: string | null) => id !== null && events.some((e) => e.getId() === id)
  return {
    upToReal,
    upToAny,
    inWindowReal: inWindow(upToReal),
    inWindowAny: inWindow(upToAny),
    lastEventId: events.at(-1)?.getId(),
    timelineLen: events.length,
  }
}
