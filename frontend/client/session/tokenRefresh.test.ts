import { afterEach, describe, expect, it, vi } from 'vitest'
import { TokenRefreshLogoutError } from 'matrix-js-sdk'
import { makeTokenRefresher } from './tokenRefresh'

const HS = 'https://hs.example/'

function answer(status: number, body: unknown): Response {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status })
}

function refresher() {
  const saved: [string, string][] = []
  const refresh = makeTokenRefresher({
    homeserver: HS,
    onRefreshed: (a, r) => saved.push([a, r]),
  })
  return { refresh, saved }
}

afterEach(() => vi.unstubAllGlobals())

describe('token refresh', () => {
  it.each([
    ['401', () => answer(401, { errcode: 'M_UNKNOWN_TOKEN' })],
    ['403', () => answer(403, { errcode: 'M_FORBIDDEN' })],
    ['M_UNKNOWN_TOKEN under another status', () => answer(400, { errcode: 'M_UNKNOWN_TOKEN' })],
  ])('a revoked session (%s) ends it', async (_name, reply) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => reply()),
    )
    const { refresh, saved } = refresher()
    await expect(refresh('rt')).rejects.toBeInstanceOf(TokenRefreshLogoutError)
    expect(saved).toEqual([])
  })

  it.each([
    ['a server error', () => answer(502, '<html>Bad gateway</html>')],
    ['a rate limit', () => answer(429, { errcode: 'M_LIMIT_EXCEEDED' })],
    ['a success without a token', () => answer(200, { expires_in_ms: 1000 })],
    [
      'a network failure',
      () => {
        throw new TypeError('Failed to fetch')
      },
    ],
  ])('%s keeps the session for the next try', async (_name, reply) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => reply()),
    )
    const { refresh, saved } = refresher()
    const failure = await refresh('rt').catch((err: unknown) => err)
    expect(failure).toBeInstanceOf(Error)
    expect(failure).not.toBeInstanceOf(TokenRefreshLogoutError)
    expect(saved).toEqual([])
  })

  it('keeps the session when a success cannot be read, saying no token came', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => answer(200, '<html>Sign in to the Wi-Fi</html>')),
    )
    const { refresh, saved } = refresher()
    const failure = await refresh('rt').catch((err: unknown) => err)
    expect(failure).not.toBeInstanceOf(TokenRefreshLogoutError)
    expect(failure).toMatchObject({ message: 'token refresh failed: no access token' })
    expect(saved).toEqual([])
  })

  it.each([
    [401, true],
    [403, true],
    [429, false],
    [503, false],
  ])('names the status of a refused refresh (%i); ends the session: %s', async (status, logout) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => answer(status, '')),
    )
    const failure = await refresher()
      .refresh('rt')
      .catch((err: unknown) => err)
    expect(failure).toMatchObject({ message: `token refresh failed: HTTP ${status}` })
    expect(failure instanceof TokenRefreshLogoutError).toBe(logout)
  })

  it('asks the session’s own homeserver and saves the new pair', async () => {
    const fetch = vi.fn(async (_url: string, _init: RequestInit) =>
      answer(200, { access_token: 'at2', refresh_token: 'rt2', expires_in_ms: 60_000 }),
    )
    vi.stubGlobal('fetch', fetch)
    const { refresh, saved } = refresher()
    const next = await refresh('rt1')
    expect(fetch.mock.calls[0]![0]).toBe('https://hs.example/_matrix/client/v3/refresh')
    expect(JSON.parse(fetch.mock.calls[0]![1].body as string)).toEqual({ refresh_token: 'rt1' })
    expect(next).toMatchObject({ accessToken: 'at2', refreshToken: 'rt2' })
    expect(next.expiry).toBeInstanceOf(Date)
    expect(saved).toEqual([['at2', 'rt2']])
  })

  it('keeps the old refresh token when the server sends no new one', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => answer(200, { access_token: 'at2' })),
    )
    const { refresh, saved } = refresher()
    expect(await refresh('rt1')).toEqual({ accessToken: 'at2', refreshToken: 'rt1' })
    expect(saved).toEqual([['at2', 'rt1']])
  })
})
