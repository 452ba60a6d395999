import { reactive } from 'vue'

export interface AccountBadge {
  total: number
  mentions: number
  needsReauth?: true
}

export interface PolledSession {
  homeserver: string
  userId: string
  accessToken: string
  refreshToken?: string
}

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

function base(homeserver: string): string {
  return homeserver.replace(/\/+$/, '')
}

type Refreshed = { accessToken: string; refreshToken: string } | 'retry' | 'dead'

async function refresh(session: PolledSession): Promise<Refreshed> {
  if (!session.refreshToken) return 'dead'
  let response: Response
  try {
    response = await fetch(`${base(session.homeserver)}/_matrix/client/v3/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: session.refreshToken }),
    })
  } catch {
    return 'retry'
  }
  if (response.status === 401 || response.status === 403) return 'dead'
  if (!response.ok) return 'retry'
  const body = (await response.json().catch(() => ({}))) as {
    access_token?: unknown
    refresh_token?: unknown
  }
  if (typeof body.access_token !== 'string') return 'retry'
  return {
    accessToken: body.access_token,
    refreshToken:
      typeof body.refresh_token === 'string' ? body.refresh_token : session.refreshToken,
  }
}

function backOff(userId: string, response: Response): void {
  const seconds = Number(response.headers.get('Retry-After'))
  const wait =
    Number.isFinite(seconds) && seconds > 0 ? Math.min(seconds, MAX_BACKOFF_S) : DEFAULT_BACKOFF_S
  backoffUntil.set(userId, Date.now() + wait * 1000)
}

function syncRequest(session: PolledSession, accessToken: string): Promise<Response> {
  const url = `${base(session.homeserver)}/_matrix/client/v3/sync?timeout=0&filter=${encodeURIComponent(POLL_FILTER)}`
  return fetch(url, { headers: { Authorization: `Bearer ${accessToken}` } })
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

async function countUnread(userId: string, response: Response): Promise<void> {
  const body = (await response.json()) as PollAnswer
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

async function run(session: PolledSession, onTokens: TokenCallback): Promise<void> {
  const { userId } = session
  let response = await syncRequest(session, session.accessToken)
  if (response.status === 401) {
    const next = await refresh(session)
    if (next === 'retry') return
    if (next === 'dead') {
      const dead = (deadCount.get(userId) ?? 0) + 1
      deadCount.set(userId, dead)
      // One dead refresh can be a race with another device; two in a row is a signed-out account.
      if (dead >= 2) accountBadges[userId] = { total: 0, mentions: 0, needsReauth: true }
      return
    }
    await onTokens(userId, next.accessToken, next.refreshToken)
    response = await syncRequest(session, next.accessToken)
  }
  if (response.status === 429) return backOff(userId, response)
  if (!response.ok) return
  await countUnread(userId, response)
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
