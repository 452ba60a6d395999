// What the call signalling keeps for one client start: the session views
// handed out, with their media keys, and the focus found for the homeserver.
// A new start (another account, a sign-in again) begins with none of it.
import { onStartReset } from '../core'
import type { CallKeyManager } from './callKeys'
import type { KeyListener, RtcSessionView } from './sessionView'

export interface Held {
  view: RtcSessionView
  keyListeners: Set<KeyListener>
  keys: CallKeyManager | null
  stopKeys: (() => void) | null
}
export const held = new Map<string, Held>()
// An object, so the focus lookup can fill it from its own module.
export const focusCache = { url: null as string | null }

onStartReset(() => {
  for (const h of held.values()) h.stopKeys?.()
  held.clear()
  focusCache.url = null
})
