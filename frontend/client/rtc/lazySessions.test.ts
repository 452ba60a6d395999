import { describe, expect, it } from 'vitest'
import {
  ClientEvent,
  createClient,
  MatrixEvent,
  Room,
  RoomStateEvent,
  type MatrixClient,
} from 'matrix-js-sdk'
import { skipEagerRtcSessions } from './lazySessions'

const ME = '@me:hs.example'
const CALL_MEMBER = 'org.matrix.msc3401.call.member'

function clientWithRooms(count: number): { client: MatrixClient; rooms: Room[] } {
  const client = createClient({ baseUrl: 'https://hs.example', userId: ME, deviceId: 'DEV' })
  const rooms = Array.from({ length: count }, (_, i) => new Room(`!r${i}:hs.example`, client, ME))
  for (const room of rooms) client.store.storeRoom(room)
  return { client, rooms }
}

const membersListeners = (room: Room) => room.listenerCount(RoomStateEvent.Members)

describe('the call-session manager at start', () => {
  it('makes a session, listening on its room, for every room when left alone', () => {
    const { client, rooms } = clientWithRooms(3)
    client.matrixRTC.start()
    expect(rooms.map(membersListeners)).toEqual([1, 1, 1])
    expect(rooms.some((room) => client.matrixRTC.getActiveRoomSession(room))).toBe(false)
    client.matrixRTC.stop()
  })

  it('makes none once told to skip the sweep, and still follows rooms and calls', () => {
    const { client, rooms } = clientWithRooms(3)
    skipEagerRtcSessions(client)
    client.matrixRTC.start()
    expect(rooms.map(membersListeners)).toEqual([0, 0, 0])
    expect(client.getRooms()).toHaveLength(3)
    expect(client.listenerCount(ClientEvent.Room)).toBeGreaterThan(0)

    // A call membership arriving in a room makes that room's session.
    const [room] = rooms
    const member = new MatrixEvent({
      type: CALL_MEMBER,
      state_key: `_${ME}_DEV_m.call`,
      room_id: room!.roomId,
      sender: ME,
      event_id: '$member',
      origin_server_ts: Date.now(),
      content: {},
    })
    client.emit(RoomStateEvent.Events, member, room!.currentState, null)
    expect(membersListeners(room!)).toBe(1)
    expect(rooms.slice(1).map(membersListeners)).toEqual([0, 0])
    client.matrixRTC.stop()
  })
})
