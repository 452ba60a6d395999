import { EventStatus, type MatrixClient } from 'matrix-js-sdk'

/**
 * Sends one room event through the client's send queue, under a transaction
 * id of its own. The SDK refuses a new event outright while an older one of
 * the same room sits failed, to keep the room's order; after an outage that
 * would hold back everything written once the server is back until each old
 * message was retried by hand. So a new event refused that way leaves at once,
 * and the older ones stay failed with their own retry.
 */
export async function sendRoomEvent(
  client: MatrixClient,
  roomId: string,
  send: (txnId: string) => Promise<{ event_id: string }>,
): Promise<{ event_id: string }> {
  const txnId = client.makeTxnId()
  try {
    return await send(txnId)
  } catch (err) {
    const room = client.getRoom(roomId)
    const echo = room?.getEventForTxnId(txnId)
    // Refused before any attempt: failed, yet with no error of its own.
    if (!room || !echo || echo.status !== EventStatus.NOT_SENT || echo.error) throw err
    return client.resendEvent(echo, room)
  }
}
