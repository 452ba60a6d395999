// Rings from the other person in a direct chat: shown, declined or cancelled,
// and kept from showing again too soon after a hang-up or a decline.
import { canCall } from './callCapability'
import { engine } from './engineState'
import * as sig from './signalling'
import { localpartOf, useCallStore } from './store'

const RING_GUARD_MS = 4_000

export function declineIncoming(): void {
  const offer = useCallStore().clearIncoming()
  if (offer) engine.declined.add(offer.roomId)
}

export async function handleIncomingNotify(offer: {
  roomId: string
  callId: string
  fromUser: string
}): Promise<void> {
  const store = useCallStore()
  if (!canCall()) return
  if (!sig.otherDmMember(offer.roomId)) return
  if (store.active || store.incoming) return
  const hungUp = engine.hungUpAt.get(offer.roomId)
  if (hungUp !== undefined && Date.now() - hungUp < RING_GUARD_MS) return
  if (engine.declined.has(offer.roomId)) return
  const profile = await sig.getRemoteProfile(offer.fromUser).catch(() => null)
  // The world may have moved on while the profile loaded: the store refuses
  // a ring over a live call or another ring.
  store.offerIncoming({
    roomId: offer.roomId,
    callId: offer.callId,
    fromUser: offer.fromUser,
    fromName: profile?.displayName || localpartOf(offer.fromUser),
  })
}

export function handleCallCancel(roomId: string): void {
  useCallStore().clearIncoming(roomId)
}

export function clearDeclined(roomId: string): void {
  engine.declined.delete(roomId)
}

/** Whether anyone else is in the room's call now. */
export function handleCallPresence(roomId: string, ongoing: boolean): void {
  useCallStore().setOngoing(roomId, ongoing)
  // Nobody else is in that call any more: a later ring may be shown again.
  if (!ongoing) clearDeclined(roomId)
}
