import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  accountBadges,
  forgetAccountBadge,
  pollerSettled,
  startAccountPoller,
  stopAccountPoller,
} from './accountPoller'

const HS = 'https://hs.example'
const session = (userId: string, over = {}) => ({
  homeserver: HS,
  userId,
  accessToken: `at-${userId}`,
  refreshToken: `rt-${userId}`,
  ...over,
})

type Reply = { status: number; body?: unknown; headers?: Record<string, string> }
let replies: ((url: string, init?: RequestInit) => Reply)[]
let requests: { url: string; auth?: string }[]

function syncBody(rooms: Record<string, { n?: number; h?: number; space?: boolean }>) {
  return {
    rooms: {
      join: Object.fromEntries(
        Object.entries(rooms).map(([id, r]) => [
          id,
          {
            state: {
              events: r.space ? [{ type: 'm.room.create', content: { type: 'm.space' } }] : [],
            },
            unread_notifications: { notification_count: r.n, highlight_count: r.h },
          },
        ]),
      ),
    },
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  replies = []
  requests = []
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    requests.push({
      url,
      auth: (init?.headers as Record<string, string> | undefined)?.Authorization,
    })
    const next = replies.shift()
    if (!next) throw new TypeError('offline')
    const r = next(url, init)
    return new Response(r.body === undefined ? null : JSON.stringify(r.body), {
      status: r.status,
      headers: r.headers,
    })
  })
})
afterEach(() => {
  stopAccountPoller()
  for (const id of Object.keys(accountBadges)) forgetAccountBadge(id)
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

async function pollOnce(s = session('@b:hs'), onTokens = vi.fn()) {
  startAccountPoller(() => [s], onTokens)
  await vi.advanceTimersByTimeAsync(0)
  await pollerSettled(s.userId)
  stopAccountPoller()
  return onTokens
}

describe('background account poller', () => {
  it('adds up unread and mentions, leaving spaces out', async () => {
    replies.push(() => ({
      status: 200,
      body: syncBody({ a: { n: 3, h: 1 }, b: { n: 2 }, s: { n: 9, h: 9, space: true }, c: {} }),
    }))
    await pollOnce()
    expect(accountBadges['@b:hs']).toEqual({ total: 5, mentions: 1 })
    expect(requests[0]!.url).toContain('/_matrix/client/v3/sync?timeout=0&filter=')
    expect(requests[0]!.auth).toBe('Bearer at-@b:hs')
  })

  it('refreshes an expired token, hands the new pair on and asks again with it', async () => {
    replies.push(
      () => ({ status: 401, body: { errcode: 'M_UNKNOWN_TOKEN' } }),
      () => ({ status: 200, body: { access_token: 'new-at' } }),
      () => ({ status: 200, body: syncBody({ a: { n: 1 } }) }),
    )
    const onTokens = await pollOnce()
    expect(onTokens).toHaveBeenCalledWith('@b:hs', 'new-at', 'rt-@b:hs')
    expect(requests[2]!.auth).toBe('Bearer new-at')
    expect(accountBadges['@b:hs']).toEqual({ total: 1, mentions: 0 })
  })

  it('marks an account for sign-in only after two dead refreshes in a row', async () => {
    const dead = () => [() => ({ status: 401 }), () => ({ status: 401 })]
    replies.push(...dead())
    await pollOnce()
    expect(accountBadges['@b:hs']).toBeUndefined()
    replies.push(...dead())
    await pollOnce()
    expect(accountBadges['@b:hs']).toEqual({ total: 0, mentions: 0, needsReauth: true })
  })

  it.each<[string, (() => Reply) | null, boolean]>([
    ['401', () => ({ status: 401 }), true],
    ['403', () => ({ status: 403, body: { errcode: 'M_FORBIDDEN' } }), true],
    [
      'M_UNKNOWN_TOKEN under 400',
      () => ({ status: 400, body: { errcode: 'M_UNKNOWN_TOKEN' } }),
      false,
    ],
    ['a server error', () => ({ status: 502 }), false],
    ['a success without a token', () => ({ status: 200, body: {} }), false],
    ['no answer at all', null, false],
  ])('a refresh answered with %s twice counts as signed out: %s', async (_, reply, signedOut) => {
    for (let i = 0; i < 2; i++) {
      replies.push(() => ({ status: 401 }))
      if (reply) replies.push(reply)
      await pollOnce()
    }
    expect(accountBadges['@b:hs']?.needsReauth).toBe(signedOut ? true : undefined)
    // The refresh token goes to the account's own server, without the access token.
    expect(requests[1]).toEqual({ url: `${HS}/_matrix/client/v3/refresh`, auth: undefined })
  })

  it('keeps the last counts when something other than the homeserver answers', async () => {
    replies.push(() => ({ status: 200, body: syncBody({ a: { n: 4, h: 2 } }) }))
    await pollOnce()
    vi.stubGlobal('fetch', async () => new Response('<html>Sign in to the Wi-Fi</html>'))
    await pollOnce()
    expect(accountBadges['@b:hs']).toEqual({ total: 4, mentions: 2 })
  })

  it.each([
    ['a long Retry-After', { 'Retry-After': '1000' }, 300],
    ['no Retry-After', {}, 90],
  ])('backs off on a rate limit with %s', async (_, headers, seconds) => {
    replies.push(() => ({ status: 429, headers }))
    await pollOnce()
    replies.push(() => ({ status: 200, body: syncBody({}) }))
    vi.advanceTimersByTime(seconds * 1000 - 1000)
    await pollOnce()
    expect(requests).toHaveLength(1)
    vi.advanceTimersByTime(1000)
    await pollOnce()
    expect(requests).toHaveLength(2)
  })

  it('never runs two polls of one account at once, and polls again each interval', async () => {
    let release: () => void = () => {}
    const s = session('@c:hs')
    vi.stubGlobal('fetch', async () => {
      requests.push({ url: 'sync' })
      await new Promise<void>((r) => (release = r))
      return new Response(JSON.stringify(syncBody({ a: { n: 2 } })), { status: 200 })
    })
    startAccountPoller(() => [s], vi.fn(), 1000)
    await vi.advanceTimersByTimeAsync(2500)
    expect(requests).toHaveLength(1)
    release()
    await pollerSettled('@c:hs')
    await vi.advanceTimersByTimeAsync(1000)
    expect(requests).toHaveLength(2)
    expect(accountBadges['@c:hs']).toEqual({ total: 2, mentions: 0 })
  })
})
