// Reading games out of room events, and the names of the people playing them.
import { EventStatus, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk'
import {
  actionFromEnvelope,
  GAME_MOVE_TYPE,
  parseGameStart,
  type GameAction,
  type GameStart,
} from '@/games/types'
import { isGone, isUnsent, relatesTo } from '../timeline'

/** The action an event carries, or null (not a move, redacted, still on its way, no reference). */
export function parseGameAction(event: MatrixEvent): GameAction | null {
  if (event.getType() !== GAME_MOVE_TYPE || isGone(event)) return null
  if (event.status && event.status !== EventStatus.SENT) return null
  return actionFromEnvelope({
    id: event.getId(),
    sender: event.getSender(),
    ts: event.getTs(),
    content: event.getContent(),
    relatesTo: relatesTo(event),
  })
}

/**
 * The game an event opens. The original content counts, not an edit of it:
 * a challenger must not be able to change the opponent afterwards.
 */
export function startOfEvent(event: MatrixEvent): GameStart | null {
  const id = event.getId()
  if (!id || isGone(event) || isUnsent(event as MatrixEvent | null)) return null
  return parseGameStart(id, event.getSender() ?? '', event.getOriginalContent())
}

export function joinedRooms(client: MatrixClient): Room[] {
  return client.getRooms().filter((room) => room.getMyMembership() === 'join')
}

export function timelineOf(room: Room): MatrixEvent[] {
  return room.getLiveTimeline().getEvents()
}

export function localpart(userId: string): string {
  return userId.replace(/^@/, '').split(':')[0] ?? userId
}

export function displayName(room: Room | null, userId: string): string | undefined {
  const raw = room?.getMember(userId)?.rawDisplayName
  return raw && raw !== userId ? raw : undefined
}

export const nameIn = (room: Room | null, userId: string) =>
  displayName(room, userId) ?? localpart(userId)
