import type { SessionRecord } from '@/client/core'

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

function parse(raw: string | null): unknown {
  if (raw === null) return undefined
  try {
    return JSON.parse(raw)
  } catch {
    return undefined
  }
}

/**
 * Reads the stored sessions. Values written by a peer tab of another version,
 * or damaged by hand, must not break start-up: anything unusable counts as
 * absent, and the raw value stays in storage until the next write.
 */
export function loadStoredState(storage: Storage): StoredState {
  const current = parse(storage.getItem(SESSIONS_KEY))
  if (isRecord(current) && Array.isArray(current.sessions)) {
    const sessions: SessionRecord[] = []
    for (const s of current.sessions.map(toSession)) {
      if (s && !sessions.some((x) => x.userId === s.userId)) sessions.push(s)
    }
    const active = typeof current.activeUserId === 'string' ? current.activeUserId : null
    return { activeUserId: active, sessions }
  }
  const legacy = toSession(parse(storage.getItem(LEGACY_SESSION_KEY)))
  if (legacy) return { activeUserId: legacy.userId, sessions: [legacy] }
  return { activeUserId: null, sessions: [] }
}

export function cryptoPrefixFor(userId: string, deviceId: string | undefined): string {
  return `velmo-crypto:${userId}:${deviceId ?? ''}`
}
