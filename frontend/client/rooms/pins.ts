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
 * The pinned-events content as it stands. Until the first sync has finished
 * the local copy may be missing or old, and a room we are not in has none, so
 * the server is asked instead; its refusal is the caller's answer.
 */
async function currentPins(client: MatrixClient, roomId: string): Promise<Content> {
  const room = client.getRoom(roomId)
  if (room && client.isInitialSyncComplete()) {
    return stateContent(room, EventType.RoomPinnedEvents) ?? {}
  }
  try {
    return asRecord(await client.getStateEvent(roomId, EventType.RoomPinnedEvents, '')) ?? {}
  } catch (err) {
    if (errcodeOf(err) === 'M_NOT_FOUND') return {}
    throw err
  }
}

async function changePins(
  roomId: string,
  eventId: string,
  change: (content: Content, eventId: string) => Content | null,
): Promise<void> {
  const client = requireClient()
  // Only sent events have ids others can see; a local echo's id means nothing to them.
  if (!eventId.startsWith('$')) return
  const next = change(await currentPins(client, roomId), eventId)
  if (!next) return
  // The SDK types contents per event type; this one is built to the protocol here.
  await client.sendStateEvent(roomId, EventType.RoomPinnedEvents, next as never, '')
}

/** Pins the event last in the room's list; pinning it again sends nothing. */
export function pinMessage(roomId: string, eventId: string): Promise<void> {
  return changePins(roomId, eventId, withPinned)
}

/** Takes the event out of the room's list; an event that is not pinned sends nothing. */
export function unpinMessage(roomId: string, eventId: string): Promise<void> {
  return changePins(roomId, eventId, withoutPinned)
}
