import { afterEach, describe, expect, it, vi } from 'vitest'
import { matrixRequest, type RequestOptions } from './http'
import { MatrixApiError } from './errors'

// The homeserver is faked at the fetch boundary: these tests are about what
// the helper sends and how it reads what comes back.
type Sent = { url: string; init: RequestInit }

function answering(reply: () => Response) {
  const sent: Sent[] = []
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init })
      return reply()
    }),
  )
  return sent
}

/** A server that never answers; like fetch, it rejects with the signal's reason. */
function hanging() {
  const sent: Sent[] = []
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (url: string, init: RequestInit) =>
        new Promise<Response>((_, reject) => {
          sent.push({ url, init })
          const signal = init.signal
          if (signal?.aborted) return reject(signal.reason)
          signal?.addEventListener('abort', () => reject(signal.reason))
        }),
    ),
  )
  return sent
}

const json = (status: number, body: unknown, headers?: Record<string, string>) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers })

afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('request address', () => {
  it.each<[string, string, RequestOptions, string]>([
    ['https://hs.example', '/login', {}, 'https://hs.example/_matrix/client/v3/login'],
    ['https://hs.example///', '/login', {}, 'https://hs.example/_matrix/client/v3/login'],
    ['https://HS.example:8448', '/login', {}, 'https://hs.example:8448/_matrix/client/v3/login'],
    [
      'https://hs.example/matrix/',
      '/login',
      {},
      'https://hs.example/matrix/_matrix/client/v3/login',
    ],
    [
      'https://hs.example/?access_token=planted#/evil',
      '/login',
      {},
      'https://hs.example/_matrix/client/v3/login',
    ],
    [
      'https://hs.example/?next=https://evil.example',
      '/sync',
      { query: { timeout: 0 } },
      'https://hs.example/_matrix/client/v3/sync?timeout=0',
    ],
    [
      'https://hs.example',
      '/rooms/!a:hs/state?admin=1#x',
      {},
      'https://hs.example/_matrix/client/v3/rooms/!a:hs/state%3Fadmin=1%23x',
    ],
    [
      'https://hs.example',
      '/.well-known/matrix/client',
      { root: true },
      'https://hs.example/.well-known/matrix/client',
    ],
    [
      'http://127.0.0.1:8008/sub',
      '/.well-known/matrix/client',
      { root: true },
      'http://127.0.0.1:8008/sub/.well-known/matrix/client',
    ],
  ])('%s with %s goes to exactly %s', async (base, path, options, expected) => {
    const sent = answering(() => json(200, {}))
    await matrixRequest(base, path, options)
    expect(sent.map((s) => s.url)).toEqual([expected])
  })

  it.each<[string, string, string, RequestOptions?]>([
    ['a script address', 'javascript:alert(1)', '/login'],
    ['a local file', 'file:///etc/passwd', '/login'],
    ['another protocol', 'ftp://hs.example', '/login'],
    ['an address without a scheme', 'hs.example', '/login'],
    ['credentials in the address', 'https://user:pw@hs.example', '/login'],
    ['a user name that hides the host', 'https://hs.example@evil.example', '/login'],
    ['a path that climbs out of the API', 'https://hs.example', '/../../../admin'],
    ['a percent-encoded climb', 'https://hs.example/base', '/%2e%2e/%2E%2E/x'],
    ['a climb out of the base path', 'https://hs.example/base', '/../x', { root: true }],
    ['a path without its leading slash', 'https://hs.example', 'login'],
  ])('refuses %s before anything is sent', async (_, base, path, options) => {
    const sent = answering(() => json(200, {}))
    await expect(matrixRequest(base, path, options)).rejects.toBeInstanceOf(TypeError)
    expect(sent).toEqual([])
  })
})

describe('query strings', () => {
  it.each<[string, RequestOptions['query'], [string, string][]]>([
    [
      'numbers and booleans',
      { timeout: 0, full_state: false },
      [
        ['timeout', '0'],
        ['full_state', 'false'],
      ],
    ],
    ['undefined values left out', { since: undefined, timeout: 30 }, [['timeout', '30']]],
    [
      'a JSON filter',
      { filter: '{"room":{"timeline":{"limit":1}}}' },
      [['filter', '{"room":{"timeline":{"limit":1}}}']],
    ],
    [
      'separators inside a value',
      { q: 'a&access_token=x#y', 'odd name': '=' },
      [
        ['q', 'a&access_token=x#y'],
        ['odd name', '='],
      ],
    ],
    ['no query at all', undefined, []],
  ])('carries %s, in order and only those', async (_, query, expected) => {
    const sent = answering(() => json(200, {}))
    await matrixRequest('https://hs.example', '/sync', { query })
    const url = new URL(sent[0]!.url)
    expect([...url.searchParams]).toEqual(expected)
    expect(url.hash).toBe('')
  })
})

describe('what is sent', () => {
  it.each<[string, RequestOptions, string, Record<string, string>, string | undefined]>([
    ['a plain read', {}, 'GET', { Accept: 'application/json' }, undefined],
    [
      'a body',
      { body: { a: 1 } },
      'POST',
      { Accept: 'application/json', 'Content-Type': 'application/json' },
      '{"a":1}',
    ],
    [
      'a token and a method',
      { method: 'PUT', body: {}, accessToken: 'tok' },
      'PUT',
      {
        Accept: 'application/json',
        'Content-Type': 'application/json',
        Authorization: 'Bearer tok',
      },
      '{}',
    ],
    [
      'an empty token, which is none',
      { accessToken: '' },
      'GET',
      { Accept: 'application/json' },
      undefined,
    ],
  ])('%s', async (_, options, method, headers, body) => {
    const sent = answering(() => json(200, {}))
    await matrixRequest('https://hs.example', '/x', options)
    expect(sent[0]!.init).toMatchObject({ method, headers, body })
    expect(sent[0]!.init.headers).toEqual(headers)
  })
})

describe('answers', () => {
  it.each<[string, () => Response, Record<string, unknown>]>([
    ['a JSON object', () => json(200, { user_id: '@a:hs' }), { user_id: '@a:hs' }],
    ['an empty object', () => json(200, {}), {}],
  ])('resolves with %s', async (_, reply, expected) => {
    answering(reply)
    await expect(matrixRequest('https://hs.example', '/x')).resolves.toEqual(expected)
  })

  it.each<[string, () => Response, Partial<MatrixApiError>]>([
    [
      'an error with errcode and text',
      () => json(403, { errcode: 'M_FORBIDDEN', error: 'Invalid password' }),
      { errcode: 'M_FORBIDDEN', httpStatus: 403, message: 'Invalid password' },
    ],
    [
      'an error with errcode only',
      () => json(401, { errcode: 'M_UNKNOWN_TOKEN', soft_logout: true }),
      {
        errcode: 'M_UNKNOWN_TOKEN',
        httpStatus: 401,
        message: 'M_UNKNOWN_TOKEN',
        data: { errcode: 'M_UNKNOWN_TOKEN', soft_logout: true },
      },
    ],
    [
      'a proxy error page',
      () => json(502, '<html>Bad gateway</html>'),
      { errcode: undefined, httpStatus: 502, message: 'HTTP 502', data: {} },
    ],
    [
      'an empty error body',
      () => new Response(null, { status: 404 }),
      { errcode: undefined, httpStatus: 404, message: 'HTTP 404' },
    ],
    [
      'an error body that is JSON but no object',
      () => json(400, '["M_BAD_JSON"]'),
      { errcode: undefined, httpStatus: 400, data: {} },
    ],
    [
      'an errcode that is not a string',
      () => json(400, { errcode: 42 }),
      { errcode: undefined, httpStatus: 400, message: 'HTTP 400' },
    ],
    [
      'a rate limit with Retry-After',
      () => json(429, { errcode: 'M_LIMIT_EXCEEDED' }, { 'Retry-After': '7' }),
      { errcode: 'M_LIMIT_EXCEEDED', httpStatus: 429, retryAfterMs: 7000 },
    ],
    [
      'a Retry-After given as a date',
      () => json(503, '', { 'Retry-After': 'Wed, 21 Oct 2015 07:28:00 GMT' }),
      { httpStatus: 503, retryAfterMs: undefined },
    ],
    [
      'a success that is a captive portal page',
      () => json(200, '<html>Sign in to the Wi-Fi</html>'),
      { errcode: undefined, httpStatus: 200 },
    ],
    ['a success without a body', () => new Response(null, { status: 200 }), { httpStatus: 200 }],
    ['a success that is JSON null', () => json(200, 'null'), { httpStatus: 200 }],
  ])('rejects %s with its status and errcode', async (_, reply, expected) => {
    answering(reply)
    const err = await matrixRequest('https://hs.example', '/x').catch((e: unknown) => e)
    expect(err).toBeInstanceOf(MatrixApiError)
    expect(err).toMatchObject(expected)
  })

  it('passes a network failure on as it came, not as an answer', async () => {
    const offline = new TypeError('Failed to fetch')
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        throw offline
      }),
    )
    await expect(matrixRequest('https://hs.example', '/x')).rejects.toBe(offline)
  })
})

describe('giving up', () => {
  it('stops when the caller aborts, with the caller’s reason', async () => {
    const sent = hanging()
    const controller = new AbortController()
    const request = matrixRequest('https://hs.example', '/x', { signal: controller.signal })
    controller.abort(new DOMException('left the screen', 'AbortError'))
    await expect(request).rejects.toMatchObject({ name: 'AbortError', message: 'left the screen' })
    expect(sent).toHaveLength(1)
  })

  it('never waits on a request the caller had already given up', async () => {
    hanging()
    const request = matrixRequest('https://hs.example', '/x', {
      signal: AbortSignal.abort(),
      timeoutMs: 60_000,
    })
    await expect(request).rejects.toMatchObject({ name: 'AbortError' })
  })

  it('gives up after the timeout, and not before', async () => {
    vi.useFakeTimers()
    hanging()
    let outcome: unknown = 'pending'
    matrixRequest('https://hs.example', '/x', { timeoutMs: 4000 }).catch((e) => (outcome = e))
    await vi.advanceTimersByTimeAsync(3999)
    expect(outcome).toBe('pending')
    await vi.advanceTimersByTimeAsync(1)
    expect(outcome).toMatchObject({ name: 'TimeoutError' })
  })

  it('lets the caller abort before the timeout, and leaves no timer behind either way', async () => {
    vi.useFakeTimers()
    hanging()
    const controller = new AbortController()
    const aborted = matrixRequest('https://hs.example', '/x', {
      signal: controller.signal,
      timeoutMs: 4000,
    })
    controller.abort()
    await expect(aborted).rejects.toMatchObject({ name: 'AbortError' })
    expect(vi.getTimerCount()).toBe(0)

    answering(() => json(200, {}))
    await matrixRequest('https://hs.example', '/x', { timeoutMs: 4000 })
    expect(vi.getTimerCount()).toBe(0)
  })
})
