// The per-room session view the engine holds, and joining and leaving the
// room's call under it.
import type { MatrixClient } from 'matrix-js-sdk'
import { MatrixRTCSessionEvent } from 'matrix-js-sdk/lib/matrixrtc'
import { getClient } from '../core'
import { startKeys } from './mediaKeys'
import { counted, firstFocus, MEMBERSHIP_EXPIRES_MS, sessionOf, viewOf } from './membership'
import { clearStaleSelfMemberships } from './membershipClearing'
import { held, type Held } from './perStart'
import type { KeyListener, MembershipsListener, RtcSessionView } from './sessionView'

function makeView(client: MatrixClient, roomId: string): Held {
  const keyListeners = new Set<KeyListener>()
  const entry: Held = {
    view: null as unknown as RtcSessionView,
    keyListeners,
    keys: null,
    stopKeys: null,
  }
  const current = () => sessionOf(client, roomId)
  entry.view = {
    roomId,
    memberships() {
      const s = current()
      return s ? counted(s[0]).map(viewOf) : []
    },
    focusInUse() {
      const s = current()
      const oldest = s ? counted(s[0])[0] : undefined
      return oldest ? firstFocus(oldest.foci) : null
    },
    isJoined() {
      return current()?.[1].isJoined() ?? false
    },
    reemitEncryptionKeys() {
      entry.keys?.reannounce()
    },
    on(event: 'memberships_changed' | 'encryption_key_changed', fn: never) {
      if (event === 'encryption_key_changed') {
        keyListeners.add(fn as KeyListener)
        return () => keyListeners.delete(fn as KeyListener)
      }
      const s = current()
      if (!s) return () => undefined
      const [room, session] = s
      let last = counted(room).map(viewOf)
      const listener = () => {
        const next = counted(room).map(viewOf)
        ;(fn as MembershipsListener)(last, next)
        last = next
      }
      session.on(MatrixRTCSessionEvent.MembershipsChanged, listener)
      return () => session.off(MatrixRTCSessionEvent.MembershipsChanged, listener)
    },
  } as RtcSessionView
  return entry
}

function heldFor(client: MatrixClient, roomId: string): Held {
  let h = held.get(roomId)
  if (!h) {
    h = makeView(client, roomId)
    held.set(roomId, h)
  }
  return h
}

export function getRtcSession(roomId: string): RtcSessionView | null {
  const client = getClient()
  if (!client || !client.getRoom(roomId)) return null
  return heldFor(client, roomId).view
}

export function joinRtcMembership(
  roomId: string,
  focusUrl: string,
  manageMediaKeys = false,
): RtcSessionView | null {
  const client = getClient()
  const s = client && sessionOf(client, roomId)
  if (!s) return null
  const [room, session] = s
  const h = heldFor(client, roomId)
  h.stopKeys?.()
  session.joinRoomSession(
    [{ type: 'livekit', livekit_service_url: focusUrl, livekit_alias: roomId }],
    undefined,
    {
      // Keys are handled by CallKeyManager, which checks who really sent them.
      manageMediaKeys: false,
      membershipEventExpiryMs: MEMBERSHIP_EXPIRES_MS,
      membershipEventExpiryHeadroomMs: 5_000,
      delayedLeaveEventDelayMs: 8_000,
      delayedLeaveEventRestartMs: 5_000,
      delayedLeaveEventRestartLocalTimeoutMs: 2_000,
      maximumRateLimitRetryCount: 10,
      maximumNetworkErrorRetryCount: 10,
      networkErrorRetryMs: 3_000,
    },
  )
  if (manageMediaKeys) startKeys(client, room, session, h)
  return h.view
}

/**
 * Leaves the room's call. Only this device's memberships and the user's
 * expired ones are emptied: another device of the user that is in the call
 * right now (it took the call over) must stay in it.
 */
export async function leaveRtcMembership(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const h = held.get(roomId)
  h?.stopKeys?.()
  const s = sessionOf(client, roomId)
  if (s) await s[1].leaveRoomSession(5_000).catch(() => undefined)
  await clearStaleSelfMemberships(roomId)
}
