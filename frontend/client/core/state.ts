import type { MatrixClient } from 'matrix-js-sdk'
import type { SessionRecord } from './session'

export const NOT_CONNECTED = 'Not connected'

/** Status message sent with presence; owned by the profile operations. */
export const presenceStatus: { message: () => string | undefined } = { message: () => undefined }

interface ModuleState {
  client: MatrixClient | null
  session: SessionRecord | null
  /** False until the first sync of a start is prepared: history raises nothing. */
  live: boolean
  /**
   * Counts starts. Anything scheduled by one start (timers, refresh results)
   * compares its number with this before acting, so work begun for one
   * account can never land on another account's client.
   */
  generation: number
  secretStorageKey: { keyId: string; key: Uint8Array } | null
}

export const state: ModuleState = {
  client: null,
  session: null,
  live: false,
  generation: 0,
  secretStorageKey: null,
}

export function getClient(): MatrixClient | null {
  return state.client
}

/** The client, or the error that writing operations report without one. */
export function requireClient(): MatrixClient {
  if (!state.client) throw new Error(NOT_CONNECTED)
  return state.client
}

export function getMyUserId(): string | null {
  return state.client?.getUserId() ?? null
}

export function getMyDeviceId(): string | null {
  return state.client?.getDeviceId() ?? null
}

/** The homeserver base URL of the running client, without a trailing "/". */
export function homeserverUrl(): string {
  return (state.client?.getHomeserverUrl() ?? '').replace(/\/+$/, '')
}

/** True while the start that took `generation` is still the current one. */
export function isCurrentStart(generation: number): boolean {
  return state.generation === generation && state.client !== null
}

// Per-start caches register here so a new start clears them all.
const perStartResets: (() => void)[] = []
export function onStartReset(reset: () => void): void {
  perStartResets.push(reset)
}
export function resetPerStartCaches(): void {
  for (const reset of perStartResets) reset()
}
