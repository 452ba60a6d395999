import { EventStatus, type MatrixEvent, type Room } from 'matrix-js-sdk'

/**
 * Own messages stay in their room's pending list until the server's copy comes
 * back through sync; the client saves that list and restores it on the next
 * start with every entry marked unsent. An entry that carries a server event id
 * had in fact been accepted — the app closed before its copy came back. Left
 * there it would show as failed and, when its copy falls outside the first
 * sync (a busy room while the app was closed), hold back every later send in
 * the room. It is dropped instead: the room's history has the server's copy.
 *
 * Returns whether the event was dropped.
 */
export function dropDeliveredEcho(room: Room, event: MatrixEvent): boolean {
  const id = event.getId()
  if (event.status !== EventStatus.NOT_SENT || !id || id.startsWith('~')) return false
  if (!room.hasPendingEvent(id)) return false
  room.removePendingEvent(id)
  return true
}
