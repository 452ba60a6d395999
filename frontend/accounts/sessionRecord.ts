import type { SessionRecord } from '@/client/core'
import { readStored } from '@/app/safeStorage'

export interface StoredState {
  activeUserId: string | null
  sessions: SessionRecord[]
}

export const SESSIONS_KEY = 'velmo.sessions'
export const LEGACY_SESSION_KEY = 'velmo.session'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** A stored session record, or null when it is not one we can use. */
export function toSession(value: unknown): SessionRecord | null {
  if (!isRecord(value)) return null
  const { homeserver, userId, deviceId, accessToken, refreshToken, cryptoPrefix } = value
  if (typeof homeserver !== 'string' || typeof userId !== 'string' || !userId) return null
  const session: SessionRecord = {
    homeserver,
    userId,
    accessToken: typeof accessToken === 'string' ? accessToken : '',
  }
  if (typeof deviceId === 'string') session.deviceId = deviceId
  if (typeof refreshToken === 'string') session.refreshToken = refreshToken
  if (typeof cryptoPrefix === 'string') session.cryptoPrefix = cryptoPrefix
  return session
}

function toStoredState(value: unknown): StoredState | null {
  if (!isRecord(value) || !Array.isArray(value.sessions)) return null
  const sessions: SessionRecord[] = []
  for (const s of value.sessions.map(toSession)) {
    if (s && !sessions.some((x) => x.userId === s.userId)) sessions.push(s)
  }
  const active = typeof value.activeUserId === 'string' ? value.activeUserId : null
  return { activeUserId: active, sessions }
}

function fromLegacy(value: unknown): StoredState | null {
  const legacy = toSession(value)
  return legacy ? { activeUserId: legacy.userId, sessions: [legacy] } : null
}

/**
 * Reads the stored sessions. Values written by a peer tab of another version,
 * or damaged by hand, must not break start-up: anything unusable counts as
 * absent, and the raw value stays in storage until the next write.
 */
export function loadStoredState(): StoredState {
  return (
    readStored(SESSIONS_KEY, toStoredState, null) ??
    readStored(LEGACY_SESSION_KEY, fromLegacy, null) ?? { activeUserId: null, sessions: [] }
  )
}

export function cryptoPrefixFor(userId: string, deviceId: string | undefined): string {
  return `velmo-crypto:${userId}:${deviceId ?? ''}`
}
