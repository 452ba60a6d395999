import {
  EventTimeline,
  EventType,
  MAIN_ROOM_TIMELINE,
  ReceiptType,
  type MatrixClient,
  type MatrixEvent,
  type Room,
} from 'matrix-js-sdk'
import { avatarHttpUrl } from '../media'
import { getClient } from '../core'
import { getPinnedEventIds } from '../rooms'
import {
  isJoinLine,
  isListedMessage,
  relatesTo,
  toMessageDto,
  type MessageDto,
  type TimelineContext,
} from './messageDto'

export type {
  AttachmentDto,
  ChatMessageDto,
  EncryptedPlaceholderDto,
  JoinLineDto,
  MessageDto,
  ReactionDto,
} from './messageDto'

const AVATAR_SIZE = 96

/**
 * Local echoes that the client keeps apart from the timeline (when it is set
 * to hold pending events detached). They belong at the end of the list until
 * the server confirms them.
 */
export function detachedPendingEvents(room: Room): MatrixEvent[] {
  try {
    return room.getPendingEvents()
  } catch {
    // Pending events live inside the timeline itself; nothing extra to add.
    return []
  }
}

/** The room's live timeline in order, with detached local echoes after it. */
export function liveEvents(room: Room): MatrixEvent[] {
  const events = room.getLiveTimeline().getEvents()
  const pending = detachedPendingEvents(room)
  if (pending.length === 0) return events
  const seen = new Set(events.map((e) => e.getId()))
  return [...events, ...pending.filter((e) => !seen.has(e.getId()))]
}

/** A live-timeline event (or local echo, by its temporary id). */
export function findLiveEvent(room: Room, eventId: string): MatrixEvent | undefined {
  return liveEvents(room).find((e) => e.getId() === eventId)
}

/**
 * Everything mapping needs, looked up through per-listing caches: a room of
 * thousands of events is listed on every timeline change, so no lookup may
 * scan the timeline again per event.
 */
export function timelineContext(
  client: MatrixClient,
  room: Room,
  events: readonly MatrixEvent[],
): TimelineContext {
  const byId = new Map<string, MatrixEvent>()
  for (const event of events) {
    const id = event.getId()
    if (id) byId.set(id, event)
  }
  const people = new Map<string, { name?: string; avatarUrl?: string }>()
  const person = (userId: string) => {
    let entry = people.get(userId)
    if (!entry) {
      const member = room.getMember(userId)
      const raw = member?.rawDisplayName
      entry = {
        name: raw && raw !== userId ? raw : undefined,
        avatarUrl: avatarHttpUrl(member?.getMxcAvatarUrl(), AVATAR_SIZE),
      }
      people.set(userId, entry)
    }
    return entry
  }
  return {
    myUserId: client.getUserId() ?? '',
    now: Date.now(),
    displayName: (userId) => person(userId).name,
    avatarUrl: (userId) => person(userId).avatarUrl,
    findEvent: (id) => byId.get(id) ?? room.findEventById(id),
    relations: (id, relType, eventType) =>
      room.relations.getChildEventsForEvent(id, relType, eventType)?.getRelations() ?? [],
    thread: (id) => {
      const thread = room.getThread(id)
      if (!thread || thread.length === 0) return undefined
      return {
        count: thread.length,
        latestTs: thread.replyToEvent?.getTs() ?? thread.rootEvent?.getTs() ?? 0,
      }
    },
  }
}

/** Thread replies live in their thread, not in the room's list. */
function isThreadReply(event: MatrixEvent): boolean {
  return relatesTo(event)?.rel_type === 'm.thread'
}

/** Whether the list shows this event (a message or a join line). */
export function isListable(event: MatrixEvent): boolean {
  return isJoinLine(event) || (isListedMessage(event) && !isThreadReply(event))
}

/** The room's messages as the message list shows them; empty for an unknown room. */
export function listMessages(roomId: string): MessageDto[] {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room) return []
  const events = liveEvents(room)
  const ctx = timelineContext(client, room, events)
  const out: MessageDto[] = []
  for (const event of events) {
    if (isThreadReply(event)) continue
    const dto = toMessageDto(event, ctx)
    if (dto) out.push(dto)
  }
  return out
}

/**
 * The room's pinned messages in pinning order, as the list shows them. A pin
 * whose event is not loaded (or is not a listed message) is left out rather
 * than fetched: the panel shows what the timeline can jump to.
 */
export function getPinnedMessages(roomId: string): MessageDto[] {
  const ids = getPinnedEventIds(roomId)
  if (ids.length === 0) return []
  const listed = new Map(listMessages(roomId).map((m) => [m.id, m]))
  return ids.flatMap((id) => {
    const message = listed.get(id)
    return message && !('system' in message && message.system) ? [message] : []
  })
}

/** Pages the live timeline back once; true when it grew. */
export async function loadOlderMessages(roomId: string, limit = 30): Promise<boolean> {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room) return false
  const timeline = room.getLiveTimeline()
  const before = timeline.getEvents().length
  if (!timeline.getPaginationToken(EventTimeline.BACKWARDS)) return false
  await client.paginateEventTimeline(timeline, { backwards: true, limit })
  return room.getLiveTimeline() === timeline && timeline.getEvents().length > before
}

/**
 * The event the user has read up to, loaded or not: their own receipt (one
 * the client only assumed, after sending say, does not count) or, when the
 * first sync brought none (the server sends receipts for the events it
 * sends), their read marker; never a position inside a thread.
 */
export function getReadPosition(roomId: string): string | null {
  const client = getClient()
  const room = client?.getRoom(roomId)
  const me = client?.getUserId()
  if (!room || !me) return null
  const loaded = room.getEventReadUpTo(me, true)
  if (loaded) return loaded
  const receipt =
    room.getReadReceiptForUserId(me, true, ReceiptType.ReadPrivate) ??
    room.getReadReceiptForUserId(me, true, ReceiptType.Read)
  if (receipt?.eventId) {
    const thread = receipt.data?.thread_id
    return thread && thread !== MAIN_ROOM_TIMELINE ? null : receipt.eventId
  }
  const marker: unknown = room.getAccountData(EventType.FullyRead)?.getContent().event_id
  return typeof marker === 'string' ? marker : null
}

/**
 * The last listed event at or before `readId` (by default the user's read
 * position), when that is among the loaded events.
 */
export function getReadUpTo(roomId: string, readId = getReadPosition(roomId)): string | null {
  const room = getClient()?.getRoom(roomId)
  if (!room || !readId) return null
  const events = room.getLiveTimeline().getEvents()
  let index = events.findIndex((e) => e.getId() === readId)
  if (index < 0) return null
  for (; index >= 0; index--) {
    if (isListable(events[index]!)) return events[index]!.getId() ?? null
  }
  return null
}

/** Whether `eventId` lies further back than the loaded part of the timeline. */
export function isBeforeLoaded(roomId: string, eventId: string): boolean {
  const timeline = getClient()?.getRoom(roomId)?.getLiveTimeline()
  if (!timeline?.getPaginationToken(EventTimeline.BACKWARDS)) return false
  return !timeline.getEvents().some((e) => e.getId() === eventId)
}
