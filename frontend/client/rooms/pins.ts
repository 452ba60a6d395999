import { EventType, type MatrixClient } from 'matrix-js-sdk'
import { asRecord, errcodeOf, getClient, requireClient, type Content } from '../core'
import { stateContent } from './roomRules'

// Pinned messages live in one state event, m.room.pinned_events, whose
// `pinned` list every member's client rewrites whole. So a change starts from
// the list exactly as stored and touches only the one id: entries we cannot
// read (ids of events we never loaded, even values that are not ids) and any
// other fields of the content belong to other people and go back unchanged.
// Refusals (M_FORBIDDEN for a level too low or a room we are not in) reach
// the caller with the server's errcode and status.

/** The pinned event ids of a pinned-events content, in pinning order. */
export function pinnedIdsOf(content: Content | null): string[] {
  const pinned = content?.pinned
  return Array.isArray(pinned) ? pinned.filter((id): id is string => typeof id === 'string') : []
}

/** The content with the id pinned last, or null when it is pinned already. */
export function withPinned(content: Content, eventId: string): Content | null {
  const pinned: unknown[] = Array.isArray(content.pinned) ? content.pinned : []
  if (pinned.includes(eventId)) return null
  return { ...content, pinned: [...pinned, eventId] }
}

/** The content without the id (every copy of it), or null when it is not pinned. */
export function withoutPinned(content: Content, eventId: string): Content | null {
  const pinned: unknown[] = Array.isArray(content.pinned) ? content.pinned : []
  if (!pinned.includes(eventId)) return null
  return { ...content, pinned: pinned.filter((id) => id !== eventId) }
}

export function getPinnedEventIds(roomId: string): string[] {
  const room = getClient()?.getRoom(roomId)
  return room ? pinnedIdsOf(stateContent(room, EventType.RoomPinnedEvents)) : []
}

export function isPinned(roomId: string, eventId: string): boolean {
  return getPinnedEventIds(roomId).includes(eventId)
}

/**
 * The pinned-events content as the server holds it. The local copy trails by
 * a sync: a second pin read from it right after a first would drop the first.
 * A room we may not read refuses here, with the same error a change would get.
 */
async function serverPins(client: MatrixClient, roomId: string): Promise<Content> {
  try {
    return asRecord(await client.getStateEvent(roomId, EventType.RoomPinnedEvents, '')) ?? {}
  } catch (err) {
    if (errcodeOf(err) === 'M_NOT_FOUND') return {}
    throw err
  }
}

// One change per room at a time, each reading what the one before it wrote.
const changesInFlight = new Map<string, Promise<void>>()

async function changePins(
  roomId: string,
  eventId: string,
  change: (content: Content, eventId: string) => Content | null,
): Promise<void> {
  const client = requireClient()
  // Only sent events have ids others can see; a local echo's id means nothing to them.
  if (!eventId.startsWith('$')) return
  const run = async () => {
    const next = change(await serverPins(client, roomId), eventId)
    if (!next) return
    // The SDK types contents per event type; this one is built to the protocol here.
    await client.sendStateEvent(roomId, EventType.RoomPinnedEvents, next as never, '')
  }
  const before = changesInFlight.get(roomId) ?? Promise.resolve()
  const done = before.then(run, run)
  const settled = done.then(
    () => undefined,
    () => undefined,
  )
  changesInFlight.set(roomId, settled)
  void settled.then(() => {
    if (changesInFlight.get(roomId) === settled) changesInFlight.delete(roomId)
  })
  await done
}

/** Pins the event last in the room's list; pinning it again sends nothing. */
export function pinMessage(roomId: string, eventId: string): Promise<void> {
  return changePins(roomId, eventId, withPinned)
}

/** Takes the event out of the room's list; an event that is not pinned sends nothing. */
export function unpinMessage(roomId: string, eventId: string): Promise<void> {
  return changePins(roomId, eventId, withoutPinned)
}
