// Emptying call membership events: this device's own, the user's expired
// ones, and a peer's that can no longer be in the call.
import type { MatrixClient } from 'matrix-js-sdk'
import { getClient } from '../core'
import { membershipEvents, membershipExpired, ownsDevice, type StateRef } from './membership'

const CLEAR_PAUSE_MS = 120
const CLEAR_ATTEMPTS = 3

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

function rateLimitDelay(err: unknown): number | null {
  const e = err as { httpStatus?: number; errcode?: string; data?: { retry_after_ms?: unknown } }
  if (!e || (e.httpStatus !== 429 && e.errcode !== 'M_LIMIT_EXCEEDED')) return null
  const after = e.data?.retry_after_ms
  return Math.max(1000, typeof after === 'number' ? after : 1000)
}

export const sendState = (client: MatrixClient, roomId: string, ref: StateRef) =>
  // The membership types are custom ones the SDK's typed signature does not list.
  (client.sendStateEvent as (...a: unknown[]) => Promise<unknown>)(
    roomId,
    ref.type,
    {},
    ref.stateKey,
  )

/** Empties one membership event, retrying only on rate limits. */
async function clearOne(
  client: MatrixClient,
  roomId: string,
  ref: StateRef,
  attempts: number,
): Promise<boolean> {
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      await sendState(client, roomId, ref)
      return true
    } catch (err) {
      const wait = rateLimitDelay(err)
      if (wait === null || attempt === attempts) return false
      await sleep(wait)
    }
  }
  return false
}

export async function clearOwnCallMemberships(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const me = client.getUserId()
  const deviceId = client.getDeviceId() ?? ''
  for (const ref of membershipEvents(client, roomId)) {
    if (ref.sender !== me || !ownsDevice(ref, deviceId)) continue
    await clearOne(client, roomId, ref, CLEAR_ATTEMPTS)
    await sleep(CLEAR_PAUSE_MS)
  }
}

export async function clearPeerCallMemberships(
  roomId: string,
  keep: ReadonlySet<string> = new Set(),
): Promise<number> {
  const client = getClient()
  if (!client) return 0
  const me = client.getUserId()
  let cleared = 0
  for (const ref of membershipEvents(client, roomId)) {
    if (!ref.sender || ref.sender === me || keep.has(ref.sender)) continue
    if (await clearOne(client, roomId, ref, CLEAR_ATTEMPTS)) cleared++
    await sleep(CLEAR_PAUSE_MS)
  }
  if (cleared > 0)
    console.info(`[ring] rescued DM ${roomId}: cleared ${cleared} confirmed-dead peer ghost(s)`)
  return cleared
}

/**
 * Empties what this device left behind in the room's call and the user's
 * expired memberships. Another device of the user whose membership is still
 * live may be in the call right now, and clearing it would drop that device.
 */
export async function clearStaleSelfMemberships(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const me = client.getUserId()
  const deviceId = client.getDeviceId() ?? ''
  const now = Date.now()
  for (const ref of membershipEvents(client, roomId)) {
    if (ref.sender !== me) continue
    if (!ownsDevice(ref, deviceId) && !membershipExpired(ref.content, ref.ts, now)) continue
    await sendState(client, roomId, ref).catch(() => undefined)
  }
}
