import { getClient } from '../core'

export type PresenceState = 'online' | 'idle' | 'offline' | 'unknown'

const ACTIVE_WINDOW_MS = 300_000

/** The four presence states the screens show, from what the client knows. */
export function getPresence(userId: string): PresenceState {
  const user = getClient()?.getUser(userId)
  if (!user || !user.presence) return 'unknown'
  if (user.presence === 'offline') return 'offline'
  if (user.presence === 'unavailable') return 'idle'
  if (user.presence !== 'online') return 'unknown'
  if (user.currentlyActive) return 'online'
  // lastActiveAgo counts from when the presence arrived, not from now.
  const known = typeof user.lastActiveAgo === 'number' && user.lastPresenceTs > 0
  return known && Date.now() - user.getLastActiveTs() < ACTIVE_WINDOW_MS ? 'online' : 'idle'
}
