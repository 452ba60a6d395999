// The media keys of an encrypted call, handed out to the engine through the
// session view's key listeners. CallKeyManager checks who really sent them.
import { ClientEvent, type MatrixClient, type Room } from 'matrix-js-sdk'
import type { ReceivedToDeviceMessage } from 'matrix-js-sdk/lib/sync-accumulator'
import { MatrixRTCSessionEvent, type MatrixRTCSession } from 'matrix-js-sdk/lib/matrixrtc'
import { CALL_KEYS_TYPE, CallKeyManager, type KeyAnnouncement } from './callKeys'
import { counted } from './membership'
import type { Held } from './perStart'

export function startKeys(
  client: MatrixClient,
  room: Room,
  session: MatrixRTCSession,
  h: Held,
): void {
  const me = { userId: client.getUserId() ?? '', deviceId: client.getDeviceId() ?? '' }
  const keys = new CallKeyManager({
    roomId: room.roomId,
    me,
    send: (targets, content) => client.encryptAndSendToDevice(CALL_KEYS_TYPE, targets, content),
    announce: (a: KeyAnnouncement) => {
      for (const fn of h.keyListeners) fn(a.key, a.index, a.member, a.identity)
    },
  })
  const members = () =>
    counted(room).map((m) => ({
      userId: m.userId,
      deviceId: m.deviceId,
      // The creation time survives the hourly refresh but not a re-join.
      membershipId: String(m.createdTs),
    }))
  const onChange = () => keys.membershipsChanged(members())
  const onToDevice = (payload: ReceivedToDeviceMessage) => {
    if (payload.message.type !== CALL_KEYS_TYPE) return
    const info = payload.encryptionInfo
    const accepted = keys.receive({
      sender: payload.message.sender,
      content: payload.message.content,
      encryptedFrom: info ? { userId: info.sender, deviceId: info.senderDevice ?? null } : null,
    })
    if (!accepted) console.warn('[call] dropped a media key message from', payload.message.sender)
  }
  session.on(MatrixRTCSessionEvent.MembershipsChanged, onChange)
  client.on(ClientEvent.ReceivedToDeviceMessage, onToDevice)
  h.keys = keys
  h.stopKeys = () => {
    session.off(MatrixRTCSessionEvent.MembershipsChanged, onChange)
    client.off(ClientEvent.ReceivedToDeviceMessage, onToDevice)
    keys.dispose()
    h.keys = null
    h.stopKeys = null
  }
  onChange()
}
