// When the first sync is done, the SDK's call-session manager makes a
// session for every room it holds, to see whether a call is on in it. A
// session works its members out only later, so the manager keeps none of
// them. Yet each has already put two listeners on its room, which keep it
// alive and recounting members as they change, made a logger of its own and
// set a timer. With 1,000 rooms, that is 1,000 sessions and loggers made for
// nothing in one go, just as the list comes alive.
//
// The manager's listeners still make a room's session when a call
// membership arrives there, and the call engine asks for a room's session
// when it needs one. Only that first sweep is left out.
import type { MatrixClient } from 'matrix-js-sdk'

export function skipEagerRtcSessions(client: MatrixClient): void {
  const manager = client.matrixRTC
  const start = manager.start.bind(manager)
  manager.start = () => {
    // The sweep is the manager's only use of the room list as it starts.
    const getRooms = client.getRooms
    client.getRooms = () => []
    try {
      start()
    } finally {
      client.getRooms = getRooms
    }
  }
}
