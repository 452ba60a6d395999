import { EventType, RelationType, type MatrixEvent, type Room } from 'matrix-js-sdk'
import type { NotificationRecord } from '../core'

export const THREAD_NOTIFY_MAX_AGE_MS = 60_000
const NOTIFIED_LIMIT = 1000

function contentOf(event: MatrixEvent): Record<string, unknown> {
  const content = event.getContent()
  return content && typeof content === 'object' ? content : {}
}

function relType(event: MatrixEvent): unknown {
  const rel = contentOf(event)['m.relates_to']
  return rel && typeof rel === 'object' ? (rel as Record<string, unknown>).rel_type : undefined
}

export function mentionsUser(event: MatrixEvent, userId: string): boolean {
  const mentions = contentOf(event)['m.mentions']
  const ids =
    mentions && typeof mentions === 'object'
      ? (mentions as Record<string, unknown>).user_ids
      : undefined
  return Array.isArray(ids) && ids.includes(userId)
}

export interface NotifyContext {
  myUserId: string
  isDirect: (room: Room) => boolean
}

function record(event: MatrixEvent, room: Room, ctx: NotifyContext): NotificationRecord {
  const sender = event.getSender() ?? ''
  const body = contentOf(event).body
  return {
    roomId: room.roomId,
    roomName: room.name || room.roomId,
    senderName: room.getMember(sender)?.name || sender,
    body: typeof body === 'string' ? body : '',
    isMention: mentionsUser(event, ctx.myUserId),
    isDirect: ctx.isDirect(room),
  }
}

/** A new message in a room's main timeline from someone else. */
export function messageNotification(
  event: MatrixEvent,
  room: Room,
  ctx: NotifyContext,
): NotificationRecord | null {
  if (event.getType() !== EventType.RoomMessage) return null
  const sender = event.getSender()
  if (!sender || sender === ctx.myUserId) return null
  const rel = relType(event)
  if (rel === RelationType.Replace || rel === RelationType.Thread) return null
  return record(event, room, ctx)
}

/**
 * Thread replies notify once each, and only when they concern the user: a
 * mention, or a thread the user has taken part in. The age limit keeps a
 * thread's history, loaded later, from ringing.
 */
export class ThreadNotifier {
  private readonly notified = new Set<string>()

  check(
    event: MatrixEvent | undefined,
    room: Room,
    threadEvents: readonly MatrixEvent[],
    rootSender: string | undefined,
    ctx: NotifyContext,
    now = Date.now(),
  ): NotificationRecord | null {
    if (!event || event.getType() !== EventType.RoomMessage) return null
    const sender = event.getSender()
    const id = event.getId()
    if (!sender || sender === ctx.myUserId || !id || this.notified.has(id)) return null
    if (now - event.getTs() > THREAD_NOTIFY_MAX_AGE_MS) return null
    if (relType(event) === RelationType.Replace) return null
    const involved =
      rootSender === ctx.myUserId || threadEvents.some((e) => e.getSender() === ctx.myUserId)
    if (!mentionsUser(event, ctx.myUserId) && !involved) return null
    if (this.notified.size >= NOTIFIED_LIMIT) this.notified.clear()
    this.notified.add(id)
    return { ...record(event, room, ctx), isThreadReply: true }
  }
}

/** A call-notify event that rings this user, as a plain record, or null. */
export function callNotifyOf(
  event: MatrixEvent,
  myUserId: string,
  now = Date.now(),
): { roomId: string; callId: string; fromUser: string } | null {
  if (event.getType() !== 'org.matrix.msc4075.call.notify') return null
  const sender = event.getSender()
  const roomId = event.getRoomId()
  if (!sender || sender === myUserId || !roomId) return null
  const content = contentOf(event)
  if (content.application !== 'm.call' || typeof content.call_id !== 'string') return null
  if (!mentionsUser(event, myUserId)) return null
  if (now - event.getTs() >= 60_000) return null
  return { roomId, callId: content.call_id, fromUser: sender }
}
