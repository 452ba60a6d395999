import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createClient, MemoryStore } from 'matrix-js-sdk'
import { uploadMedia } from './mediaUpload'
import { resetPerStartCaches, state } from '../core/state'

const HS = 'https://hs.example'
const LIMIT = 1000

/** Stands in for the page's XMLHttpRequest; the test answers each upload by hand. */
class FakeXhr {
  static sent: FakeXhr[] = []
  upload: { onprogress: ((ev: { loaded: number; total: number }) => void) | null } = {
    onprogress: null,
  }
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  status = 0
  responseText = ''
  url = ''
  headers: Record<string, string> = {}
  body: unknown
  aborted = false
  open(_method: string, url: string) {
    this.url = url
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value
  }
  send(body: unknown) {
    this.body = body
    FakeXhr.sent.push(this)
  }
  abort() {
    this.aborted = true
  }
  respond(status: number, body: unknown) {
    this.status = status
    this.responseText = JSON.stringify(body)
    this.onload?.()
  }
}

/** A client whose own requests (media config, whoami) reach this answer function. */
function connect(options: { refreshedToken?: string } = {}) {
  let whoamiCalls = 0
  const refreshed = options.refreshedToken
  const fetchFn = async (resource: URL | RequestInfo, init?: RequestInit) => {
    const path = new URL(resource.toString()).pathname
    if (path.endsWith('/media/config')) return Response.json({ 'm.upload.size': LIMIT })
    if (path.endsWith('/account/whoami')) {
      whoamiCalls++
      // Once a new token exists the old one has expired, as on a real server.
      const auth = (init?.headers as Record<string, string>).Authorization
      if (refreshed && auth === 'Bearer old') {
        return Response.json({ errcode: 'M_UNKNOWN_TOKEN' }, { status: 401 })
      }
      return Response.json({ user_id: '@me:hs.example' })
    }
    return Response.json({ errcode: 'M_UNRECOGNIZED' }, { status: 404 })
  }
  state.client = createClient({
    baseUrl: HS,
    userId: '@me:hs.example',
    accessToken: 'old',
    refreshToken: refreshed ? 'r' : undefined,
    tokenRefreshFunction: refreshed
      ? async () => ({ accessToken: refreshed, refreshToken: 'r2' })
      : undefined,
    store: new MemoryStore(),
    fetchFn,
  })
  return { whoamiCalls: () => whoamiCalls }
}

/** Lets pending requests run without moving the (fake) clock. */
async function nextUpload(n: number) {
  for (let i = 0; i < 200 && FakeXhr.sent.length < n; i++) await new Promise((r) => setImmediate(r))
  expect(FakeXhr.sent).toHaveLength(n)
}
const blob = (size: number, type = '') => new Blob([new Uint8Array(size)], { type })

beforeEach(() => {
  FakeXhr.sent = []
  vi.stubGlobal('XMLHttpRequest', FakeXhr)
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  state.client = null
  resetPerStartCaches()
})

describe('uploadMedia', () => {
  it.each([
    ['given name and type', { name: 'a b/ü.png', type: 'image/png' }, 'image/png', 'a b/ü.png'],
    ['the blob type without a name', {}, 'text/plain', null],
  ])('sends %s with the token and reports progress', async (_, options, type, filename) => {
    connect()
    const progress: unknown[] = []
    const done = uploadMedia(blob(10, 'text/plain'), {
      ...options,
      onProgress: (p) => progress.push(p),
    })
    await nextUpload(1)
    const xhr = FakeXhr.sent[0]!
    const url = new URL(xhr.url)
    expect(url.origin + url.pathname).toBe(`${HS}/_matrix/media/v3/upload`)
    // Encoded exactly once: the server must store the name the user sees.
    expect(url.searchParams.get('filename')).toBe(filename)
    expect(xhr.headers).toEqual({ Authorization: 'Bearer old', 'Content-Type': type })
    xhr.upload.onprogress!({ loaded: 4, total: 10 })
    xhr.upload.onprogress!({ loaded: 10, total: 10 })
    xhr.respond(200, { content_uri: 'mxc://hs.example/abc' })
    expect(await done).toBe('mxc://hs.example/abc')
    expect(progress).toEqual([
      { loaded: 4, total: 10 },
      { loaded: 10, total: 10 },
    ])
  })

  it('falls back to a generic type when neither is known', async () => {
    connect()
    const done = uploadMedia(blob(3))
    await nextUpload(1)
    expect(FakeXhr.sent[0]!.headers['Content-Type']).toBe('application/octet-stream')
    FakeXhr.sent[0]!.respond(200, { content_uri: 'mxc://hs.example/x' })
    await done
  })

  it('refuses a file above the server limit without sending any of it', async () => {
    connect()
    await expect(uploadMedia(blob(LIMIT + 1))).rejects.toMatchObject({
      errcode: 'M_TOO_LARGE',
      httpStatus: 413,
      message: 'File too large',
    })
    expect(FakeXhr.sent).toHaveLength(0)
  })

  it.each([
    [403, { errcode: 'M_FORBIDDEN', error: 'no' }, 'M_FORBIDDEN'],
    [502, 'not json', undefined],
  ])('keeps the server answer %i', async (status, body, errcode) => {
    connect()
    const done = uploadMedia(blob(1))
    await nextUpload(1)
    FakeXhr.sent[0]!.respond(status, body)
    await expect(done).rejects.toMatchObject({ httpStatus: status, errcode })
  })

  it('refuses an answer without a content URI', async () => {
    connect()
    const done = uploadMedia(blob(1))
    await nextUpload(1)
    FakeXhr.sent[0]!.respond(200, { content_uri: 'https://elsewhere/x' })
    await expect(done).rejects.toThrow('Upload failed')
  })

  it('renews an expired token once and sends again', async () => {
    const server = connect({ refreshedToken: 'new' })
    const done = uploadMedia(blob(1))
    await nextUpload(1)
    FakeXhr.sent[0]!.respond(401, { errcode: 'M_UNKNOWN_TOKEN', soft_logout: true })
    await nextUpload(2)
    expect(FakeXhr.sent[1]!.headers.Authorization).toBe('Bearer new')
    FakeXhr.sent[1]!.respond(200, { content_uri: 'mxc://hs.example/y' })
    expect(await done).toBe('mxc://hs.example/y')
    expect(server.whoamiCalls()).toBeGreaterThan(0)
  })

  it('gives up with "Timeout" only after 30 s without progress', async () => {
    connect()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const done = uploadMedia(blob(10))
    const settled = vi.fn()
    done.then(settled, settled)
    await nextUpload(1)
    const xhr = FakeXhr.sent[0]!
    await vi.advanceTimersByTimeAsync(20_000)
    xhr.upload.onprogress!({ loaded: 5, total: 10 })
    await vi.advanceTimersByTimeAsync(29_000)
    expect(settled).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1_000)
    await expect(done).rejects.toThrow('Timeout')
    expect(xhr.aborted).toBe(true)
  })

  it('raises "Not connected" without a client', async () => {
    await expect(uploadMedia(blob(1))).rejects.toThrow('Not connected')
  })
})
