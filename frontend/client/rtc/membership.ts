// Reading call memberships from room state: which ones count, whether anyone
// else is in a room's call, and the membership events a device may empty.
import { KnownMembership, type MatrixClient, type Room } from 'matrix-js-sdk'
import type { MatrixRTCSession } from 'matrix-js-sdk/lib/matrixrtc'
import { getClient } from '../core'
import type { RtcFocus, RtcMembershipView } from './sessionView'

export const CALL_MEMBER_TYPE = 'org.matrix.msc3401.call.member'
export const LEGACY_CALL_MEMBER_TYPE = 'm.call.member'
const MEMBER_TYPES = [CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE] as const
export const MEMBERSHIP_EXPIRES_MS = 14_400_000

/** One counted membership, read straight from room state. */
interface Counted {
  userId: string
  deviceId: string
  createdTs: number
  expiresAt: number
  foci: unknown
}

const isText = (v: unknown): v is string => typeof v === 'string'
const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v)

/**
 * The memberships that count, oldest first: well-formed, for the room-wide
 * call, not expired, of a sender still joined. The user is the event's
 * sender: a body or state key naming someone else is not believed.
 * Read from room state directly, so the answer is current the moment the
 * state is, without waiting for the SDK's session to recompute.
 */
export function counted(room: Room, now = Date.now()): Counted[] {
  const out: Counted[] = []
  for (const e of room.currentState.getStateEvents(CALL_MEMBER_TYPE)) {
    const c = e.getContent()
    const sender = e.getSender()
    if (!sender || !isRecord(c) || Object.keys(c).length < 2) continue
    if (!isText(c.device_id) || !isText(c.call_id) || !isText(c.application)) continue
    if (!isRecord(c.focus_active) || !isText(c.focus_active.type)) continue
    if (
      c.foci_preferred !== undefined &&
      (!Array.isArray(c.foci_preferred) ||
        !c.foci_preferred.every((f) => isRecord(f) && isText(f.type)))
    )
      continue
    if (c.created_ts !== undefined && typeof c.created_ts !== 'number') continue
    if (c.application !== 'm.call' || c.call_id !== '') continue
    const createdTs = typeof c.created_ts === 'number' ? c.created_ts : e.getTs()
    const expiresAt =
      createdTs + (typeof c.expires === 'number' ? c.expires : MEMBERSHIP_EXPIRES_MS)
    if (expiresAt <= now) continue
    if (room.getMember(sender)?.membership !== KnownMembership.Join) continue
    out.push({
      userId: sender,
      deviceId: c.device_id,
      createdTs,
      expiresAt,
      foci: c.foci_preferred,
    })
  }
  return out.sort((a, b) => a.createdTs - b.createdTs)
}

export function viewOf(m: Counted): RtcMembershipView {
  return {
    userId: m.userId,
    deviceId: m.deviceId,
    createdTs: m.createdTs,
    isExpired: () => Date.now() >= m.expiresAt,
  }
}

export function firstFocus(list: unknown): RtcFocus | null {
  if (!Array.isArray(list)) return null
  const f = list[0] as RtcFocus | undefined
  return f && typeof f.type === 'string' ? f : null
}

export function sessionOf(client: MatrixClient, roomId: string): [Room, MatrixRTCSession] | null {
  const room = client.getRoom(roomId)
  if (!room) return null
  return [room, client.matrixRTC.getRoomSession(room)]
}

export function hasOngoingCall(roomId: string): boolean {
  const client = getClient()
  const s = client && sessionOf(client, roomId)
  if (!s) return false
  const me = client.getUserId()
  return counted(s[0]).some((m) => m.userId !== me)
}

function isEmpty(content: Record<string, unknown> | undefined): boolean {
  return !content || Object.keys(content).length === 0
}

export function membershipExpired(
  content: Record<string, unknown>,
  eventTs: number,
  now: number,
): boolean {
  const created = typeof content.created_ts === 'number' ? content.created_ts : eventTs
  const expires = typeof content.expires === 'number' ? content.expires : MEMBERSHIP_EXPIRES_MS
  return created + expires <= now
}

export interface StateRef {
  type: string
  stateKey: string
  sender: string | undefined
  content: Record<string, unknown>
  ts: number
}

export function membershipEvents(client: MatrixClient, roomId: string): StateRef[] {
  const room = client.getRoom(roomId)
  if (!room) return []
  const out: StateRef[] = []
  for (const type of MEMBER_TYPES) {
    for (const e of room.currentState.getStateEvents(type)) {
      const content = e.getContent()
      if (isEmpty(content)) continue
      out.push({
        type,
        stateKey: e.getStateKey() ?? '',
        sender: e.getSender(),
        content,
        ts: e.getTs(),
      })
    }
  }
  return out
}

export function ownsDevice(ref: StateRef, deviceId: string): boolean {
  return typeof ref.content.device_id === 'string'
    ? ref.content.device_id === deviceId
    : ref.stateKey.includes(deviceId)
}
