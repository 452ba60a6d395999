import { reactive } from 'vue'
import { MatrixApiError, matrixRequest, type SessionRecord } from '@/client/core'
import { refreshAccessToken } from '@/client/session'

export interface AccountBadge {
  total: number
  mentions: number
  needsReauth?: true
}

export type PolledSession = Pick<
  SessionRecord,
  'homeserver' | 'userId' | 'accessToken' | 'refreshToken'
>

type TokenCallback = (userId: string, accessToken: string, refreshToken: string) => unknown

const POLL_FILTER = JSON.stringify({
  room: {
    timeline: { limit: 1 },
    state: { types: ['m.room.create'], lazy_load_members: true },
    ephemeral: { types: [] },
  },
  presence: { types: [] },
  account_data: { types: ['m.direct'] },
})
const DEFAULT_BACKOFF_S = 90
const MAX_BACKOFF_S = 300

/** Unread counts of the signed-in accounts that are not active, by user id. */
export const accountBadges = reactive<Record<string, AccountBadge>>({})

let timer: ReturnType<typeof setInterval> | null = null
const inFlight = new Map<string, Promise<void>>()
const backoffUntil = new Map<string, number>()
const deadCount = new Map<string, number>()

const statusOf = (err: unknown) => (err instanceof MatrixApiError ? err.httpStatus : undefined)

type Refreshed = { accessToken: string; refreshToken: string } | 'retry' | 'dead'

async function refresh(session: PolledSession): Promise<Refreshed> {
  if (!session.refreshToken) return 'dead'
  try {
    const next = await refreshAccessToken(session.homeserver, session.refreshToken)
    return { accessToken: next.accessToken, refreshToken: next.refreshToken }
  } catch (err) {
    // Only a refused refresh token means signed out; anything else is tried
    // again on the next pass.
    const status = statusOf(err)
    return status === 401 || status === 403 ? 'dead' : 'retry'
  }
}

function backOff(userId: string, err: MatrixApiError): void {
  const waitMs =
    err.retryAfterMs !== undefined
      ? Math.min(err.retryAfterMs, MAX_BACKOFF_S * 1000)
      : DEFAULT_BACKOFF_S * 1000
  backoffUntil.set(userId, Date.now() + waitMs)
}

function syncRequest(session: PolledSession, accessToken: string): Promise<PollAnswer> {
  return matrixRequest<PollAnswer>(session.homeserver, '/sync', {
    accessToken,
    query: { timeout: 0, filter: POLL_FILTER },
  })
}

interface PollAnswer {
  rooms?: {
    join?: Record<
      string,
      {
        state?: { events?: { type?: unknown; content?: { type?: unknown } }[] }
        unread_notifications?: { highlight_count?: unknown; notification_count?: unknown }
      }
    >
  }
}

function countOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
}

function countUnread(userId: string, body: PollAnswer): void {
  let total = 0
  let mentions = 0
  for (const room of Object.values(body.rooms?.join ?? {})) {
    const isSpace = (room?.state?.events ?? []).some(
      (e) => e?.type === 'm.room.create' && e.content?.type === 'm.space',
    )
    if (isSpace) continue
    total += countOf(room?.unread_notifications?.notification_count)
    mentions += countOf(room?.unread_notifications?.highlight_count)
  }
  deadCount.delete(userId)
  backoffUntil.delete(userId)
  accountBadges[userId] = { total, mentions }
}

/** The answer to count, refreshing an expired token once; null when there is none. */
async function pollAnswer(
  session: PolledSession,
  onTokens: TokenCallback,
): Promise<PollAnswer | null> {
  const { userId } = session
  try {
    return await syncRequest(session, session.accessToken)
  } catch (err) {
    if (statusOf(err) !== 401) throw err
  }
  const next = await refresh(session)
  if (next === 'retry') return null
  if (next === 'dead') {
    const dead = (deadCount.get(userId) ?? 0) + 1
    deadCount.set(userId, dead)
    // One dead refresh can be a race with another device; two in a row is a signed-out account.
    if (dead >= 2) accountBadges[userId] = { total: 0, mentions: 0, needsReauth: true }
    return null
  }
  await onTokens(userId, next.accessToken, next.refreshToken)
  return syncRequest(session, next.accessToken)
}

async function run(session: PolledSession, onTokens: TokenCallback): Promise<void> {
  let answer: PollAnswer | null
  try {
    answer = await pollAnswer(session, onTokens)
  } catch (err) {
    // Any failure but a rate limit leaves the badge as it was until the next pass.
    if (!(err instanceof MatrixApiError) || err.httpStatus !== 429) throw err
    return backOff(session.userId, err)
  }
  if (answer) countUnread(session.userId, answer)
}

function pollOne(session: PolledSession, onTokens: TokenCallback): void {
  const { userId } = session
  if (inFlight.has(userId) || (backoffUntil.get(userId) ?? 0) > Date.now()) return
  const poll = run(session, onTokens)
    .catch(() => undefined)
    .finally(() => inFlight.delete(userId))
  inFlight.set(userId, poll)
}

/** Polls the given sessions now and then every interval, until stopped. */
export function startAccountPoller(
  sessions: () => PolledSession[],
  onTokens: TokenCallback,
  intervalMs = 60_000,
): void {
  stopAccountPoller()
  const pass = () => {
    for (const session of sessions()) pollOne(session, onTokens)
  }
  pass()
  timer = setInterval(pass, intervalMs)
}

export function stopAccountPoller(): void {
  if (timer) clearInterval(timer)
  timer = null
}

export function forgetAccountBadge(userId: string): void {
  delete accountBadges[userId]
}

/**
 * Resolves once no poll of this account is running. An account about to
 * become active waits for this, so its client never starts with a refresh
 * token that a poll is just replacing.
 */
export async function pollerSettled(userId: string): Promise<void> {
  await inFlight.get(userId)
}
