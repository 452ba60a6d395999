import {
  EventStatus,
  EventType,
  ReceiptType,
  RelationType,
  type MatrixClient,
  type MatrixEvent,
  type Room,
} from 'matrix-js-sdk'
import type { ReactionEventContent } from 'matrix-js-sdk/lib/@types/events'
import { buildMessageContent, type MessageContent } from './formatting'
import { findLiveEvent, liveEvents, timelineContext } from './messages'
import { isGone, isUnsent, latestReplacement, relatesTo } from './messageDto'
import { assertFitsInEvent, fitsInEvent, RELATION_BYTES, wireBytes } from './messageSize'
import { getClient, requireClient, sendRoomEvent } from '../core'

// Everything a user does to a message leaves through the client's one send
// queue: it shows a local echo at once, retries rate limits and server errors
// with growing waits, and marks the echo failed when it gives up. A failed
// message keeps its transaction id, so a retry that reaches a server which had
// in fact stored the first attempt is answered with the same event, never a
// second copy.

export const TYPING_TIMEOUT_MS = 4000

type Sendable = MessageContent & Record<string, unknown>

export function replyContent(content: MessageContent, replyToEventId: string): Sendable {
  return { ...content, 'm.relates_to': { 'm.in_reply_to': { event_id: replyToEventId } } }
}

/**
 * An edit carries the new content twice: inside `m.new_content` for clients
 * that understand edits, and as a "* "-prefixed body for those that do not.
 */
export function editContent(content: MessageContent, text: string, eventId: string): Sendable {
  return {
    ...content,
    body: `* ${text}`,
    'm.new_content': content,
    'm.relates_to': { rel_type: 'm.replace', event_id: eventId },
  }
}

export function reactionContent(eventId: string, key: string): ReactionEventContent {
  return { 'm.relates_to': { rel_type: RelationType.Annotation, event_id: eventId, key } }
}

/** The user's own standing reaction with this key, if any. */
export function ownReaction(
  reactions: readonly MatrixEvent[],
  myUserId: string,
  key: string,
): MatrixEvent | undefined {
  return reactions.find(
    (r) =>
      r.getSender() === myUserId &&
      !isGone(r) &&
      r.status !== EventStatus.NOT_SENT &&
      r.status !== EventStatus.CANCELLED &&
      relatesTo(r)?.key === key,
  )
}

function knownRoom(client: MatrixClient, roomId: string): Room | null {
  return client.getRoom(roomId)
}

async function sendRoomMessage(
  client: MatrixClient,
  roomId: string,
  content: MessageContent | Sendable,
) {
  // Refused before the queue: a too-large echo could only ever fail.
  const encrypted = client.getRoom(roomId)?.hasEncryptionStateEvent() ?? false
  assertFitsInEvent(content, encrypted, roomId)
  // The SDK's content types are per msgtype; ours is checked by the builders above.
  const response = await sendRoomEvent(client, roomId, (txnId) =>
    client.sendEvent(roomId, EventType.RoomMessage, content as never, txnId),
  )
  return response.event_id
}

/**
 * Sends an event whose echo the list does not show (a reaction, a deletion).
 * If it fails, its echo is discarded rather than left behind unseen, where it
 * could hold back later sends; the caller hears the error.
 */
async function sendUnlisted(
  client: MatrixClient,
  room: Room,
  send: (txnId: string) => Promise<{ event_id: string }>,
): Promise<string> {
  let txnId = ''
  try {
    const response = await sendRoomEvent(client, room.roomId, (txn) => {
      txnId = txn
      return send(txn)
    })
    return response.event_id
  } catch (err) {
    const echo = room.getEventForTxnId(txnId)
    if (echo?.status === EventStatus.NOT_SENT) {
      try {
        client.cancelPendingEvent(echo)
      } catch {
        // Already gone.
      }
    }
    throw err
  }
}

/**
 * The size typed text would have as a message in this room, in bytes, when it
 * is too large to send (a reply's relation counted in); null when it fits.
 */
export async function messageOverLimit(roomId: string, text: string): Promise<number | null> {
  const room = getClient()?.getRoom(roomId)
  const encrypted = room?.hasEncryptionStateEvent() ?? false
  const measure = (content: object) => wireBytes(content, encrypted, roomId) + RELATION_BYTES
  // Text that alone is too large needs no formatting to know it.
  const plain = measure({ msgtype: 'm.text', body: text })
  if (!fitsInEvent(plain)) return plain
  const bytes = measure(await buildMessageContent(roomId, text))
  return fitsInEvent(bytes) ? null : bytes
}

/** Sends typed text as a new message; resolves to the event id once the server has it. */
export async function sendMessage(roomId: string, text: string): Promise<string | undefined> {
  const client = requireClient()
  if (!knownRoom(client, roomId)) return undefined
  return sendRoomMessage(client, roomId, await buildMessageContent(roomId, text))
}

export async function sendReply(
  roomId: string,
  replyToEventId: string,
  text: string,
): Promise<string | undefined> {
  const client = requireClient()
  if (!knownRoom(client, roomId)) return undefined
  const content = await buildMessageContent(roomId, text)
  return sendRoomMessage(client, roomId, replyContent(content, replyToEventId))
}

export async function editMessage(
  roomId: string,
  eventId: string,
  text: string,
): Promise<string | undefined> {
  const client = requireClient()
  if (!knownRoom(client, roomId)) return undefined
  const content = await buildMessageContent(roomId, text)
  return sendRoomMessage(client, roomId, editContent(content, text, eventId))
}

export async function deleteMessage(roomId: string, eventId: string): Promise<void> {
  const client = requireClient()
  const room = knownRoom(client, roomId)
  if (!room) return
  await sendUnlisted(client, room, (txnId) => client.redactEvent(roomId, eventId, txnId))
}

/** Adds the user's reaction with this key, or takes it back when it is already there. */
export async function toggleReaction(roomId: string, eventId: string, key: string): Promise<void> {
  const client = requireClient()
  const room = knownRoom(client, roomId)
  const me = client.getUserId()
  if (!room || !me) return
  const reactions =
    room.relations
      .getChildEventsForEvent(eventId, 'm.annotation', EventType.Reaction)
      ?.getRelations() ?? []
  const own = ownReaction(reactions, me, key)
  const ownId = own?.getId()
  if (ownId) {
    await sendUnlisted(client, room, (txnId) => client.redactEvent(roomId, ownId, txnId))
    return
  }
  await sendUnlisted(client, room, (txnId) =>
    client.sendEvent(roomId, EventType.Reaction, reactionContent(eventId, key), txnId),
  )
}

/**
 * The local echo that `eventId` stands for in the list: the message itself
 * while it is unsent, else its own pending edit (an edit shows on the message
 * it changes, and is retried or discarded there).
 */
function pendingEchoFor(client: MatrixClient, room: Room, eventId: string): MatrixEvent | null {
  const event = findLiveEvent(room, eventId)
  if (!event) return null
  if (isUnsent(event)) return event
  const edit = latestReplacement(event, timelineContext(client, room, liveEvents(room)))
  return isUnsent(edit) ? edit : null
}

/** Sends a failed message (or edit) again, under its first transaction id. */
export async function retrySend(roomId: string, eventId: string): Promise<void> {
  const client = requireClient()
  const room = knownRoom(client, roomId)
  if (!room) return
  const echo = pendingEchoFor(client, room, eventId)
  // Only a failed echo goes again: one already on its way must not be sent twice.
  if (echo?.status !== EventStatus.NOT_SENT) return
  await client.resendEvent(echo, room)
}

/** Discards a failed or waiting message (or edit); one already leaving stays. */
export function cancelSend(roomId: string, eventId: string): void {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room) return
  const echo = pendingEchoFor(client, room, eventId)
  if (!echo) return
  try {
    client.cancelPendingEvent(echo)
  } catch {
    // No longer cancellable (already sending or sent): nothing to discard.
  }
}

export async function sendTyping(roomId: string, isTyping: boolean): Promise<void> {
  const client = getClient()
  if (!client?.getRoom(roomId)) return
  await client.sendTyping(roomId, isTyping, TYPING_TIMEOUT_MS)
}

/**
 * Marks the room read up to its last event with a private receipt (other
 * members never learn how far the user has read). It carries no thread id, so
 * it clears the counts of the room's threads as well.
 */
export async function markRead(roomId: string): Promise<void> {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room) return
  const last = room.getLiveTimeline().getEvents().at(-1)
  if (!last) return
  try {
    await client.sendReadReceipt(last, ReceiptType.ReadPrivate, true)
  } catch {
    console.warn('[chat] markRead: partial failure clearing receipts')
  }
}
