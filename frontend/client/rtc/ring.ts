// What lets a call start and be heard: the power levels that allow ordinary
// members to write call memberships, and the ring event for the other person.
import { getClient, requireClient, sendRoomEvent } from '../core'
import { CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE } from './membership'

export const CALL_NOTIFY_TYPE = 'org.matrix.msc4075.call.notify'
export const callEventLevels: Record<string, number> = {
  [CALL_MEMBER_TYPE]: 0,
  [LEGACY_CALL_MEMBER_TYPE]: 0,
  'm.rtc.member': 0,
}

/** The power-levels content that lets ordinary members write call memberships, or null. */
export function callPowerLevelsPatch(
  content: Record<string, unknown>,
): Record<string, unknown> | null {
  const num = (v: unknown, fallback: number) => (typeof v === 'number' ? v : fallback)
  const usersDefault = num(content.users_default, 0)
  const events = (content.events ?? {}) as Record<string, unknown>
  const needed = (type: string) => num(events[type], num(content.state_default, 50))
  if (Object.keys(callEventLevels).every((type) => needed(type) <= usersDefault)) return null
  return { ...content, events: { ...events, ...callEventLevels } }
}

export async function ensureCallPowerLevels(roomId: string): Promise<void> {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room) return
  const content = room.currentState.getStateEvents('m.room.power_levels', '')?.getContent() ?? {}
  const patched = callPowerLevelsPatch(content)
  if (!patched) return
  if (!room.currentState.maySendStateEvent('m.room.power_levels', client.getUserId() ?? '')) return
  await (client.sendStateEvent as (...a: unknown[]) => Promise<unknown>)(
    roomId,
    'm.room.power_levels',
    patched,
    '',
  )
}

export async function sendCallNotify(
  roomId: string,
  toUser: string,
  callId: string,
): Promise<void> {
  const client = requireClient()
  const send = client.sendEvent as (...a: unknown[]) => Promise<{ event_id: string }>
  await sendRoomEvent(client, roomId, (txnId) =>
    send.call(
      client,
      roomId,
      CALL_NOTIFY_TYPE,
      {
        application: 'm.call',
        call_id: callId,
        notify_type: 'ring',
        'm.mentions': { user_ids: [toUser], room: false },
      },
      txnId,
    ),
  )
}
