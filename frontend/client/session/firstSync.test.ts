// The fetch that shows a sign-in's first full sync early, against a fake
// network: which response it reads, and that the SDK still gets every body.
import { describe, expect, it, vi } from 'vitest'
import { firstSyncFetch, requestEarlySync } from './firstSync'

const HS = 'https://hs.example/_matrix/client/v3'
const FULL = `${HS}/sync?filter=0&timeout=0`
const body = (n: number) => ({ next_batch: `s${n}`, rooms: {} })

function network(...answers: (() => Response)[]) {
  const fetchFn = vi.fn(async () => {
    const next = answers.shift()
    if (!next) throw new TypeError('network down')
    return next()
  })
  return fetchFn as unknown as typeof fetch & typeof fetchFn
}
const json =
  (value: unknown, status = 200) =>
  () =>
    new Response(JSON.stringify(value), { status, headers: { 'content-type': 'application/json' } })

describe('the first full sync', () => {
  it('is read once on its way to the SDK, which gets the same body', async () => {
    const seen: unknown[] = []
    const fetchFn = firstSyncFetch((b) => seen.push(b), {
      fetchFn: network(json(body(1)), json(body(2))),
    })
    const first = await fetchFn(FULL)
    expect(await first.json()).toEqual(body(1))
    expect(first.status).toBe(200)
    // Later syncs without a position (a restart from scratch) pass untouched.
    expect(await (await fetchFn(FULL)).json()).toEqual(body(2))
    expect(seen).toEqual([body(1)])
  })

  it.each([
    ['a refused sync', FULL, json({ errcode: 'M_UNKNOWN' }, 500), [body(1)]],
    [
      'a request that is no sync',
      'https://hs.example/_matrix/client/versions',
      json({}),
      [body(1)],
    ],
    ['a sync from a saved position', `${FULL}&since=s0`, json(body(0)), []],
  ])('waits past %s', async (_name, url, answer, expected) => {
    const seen: unknown[] = []
    const fetchFn = firstSyncFetch((b) => seen.push(b), { fetchFn: network(answer, json(body(1))) })
    await fetchFn(url)
    await fetchFn(FULL)
    expect(seen).toEqual(expected)
  })

  it('still reaches the SDK when listing it fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const fetchFn = firstSyncFetch(
      () => {
        throw new Error('odd room')
      },
      { fetchFn: network(json(body(1))) },
    )
    expect(await (await fetchFn(new Request(FULL))).json()).toEqual(body(1))
    expect(warn).toHaveBeenCalled()
    warn.mockRestore()
  })
})

describe('a first sync asked for early', () => {
  const early = (answer: () => Response) =>
    requestEarlySync('https://hs.example/', 'tok', '@me:hs', 30, network(answer))
  /** The URL the SDK asks with: the same request, its own cache buster and presence. */
  const sdkUrl = (of: URL, change: Record<string, string> = {}) => {
    const url = new URL(of)
    url.searchParams.set('_cacheBuster', '1')
    url.searchParams.set('set_presence', 'online')
    for (const [name, value] of Object.entries(change)) url.searchParams.set(name, value)
    return url.toString()
  }

  it("answers the SDK's matching request in its place", async () => {
    const asked = early(json(body(1)))
    expect(asked.url.searchParams.get('filter')).toBe(
      '{"room":{"timeline":{"unread_thread_notifications":true,"limit":30}}}',
    )
    const seen: unknown[] = []
    const net = network()
    const fetchFn = firstSyncFetch((b) => seen.push(b), { early: asked, fetchFn: net })
    expect(await (await fetchFn(sdkUrl(asked.url))).json()).toEqual(body(1))
    expect([seen, net.mock.calls.length]).toEqual([[body(1)], 0])
  })

  it.each([
    ['a request that differs', json(body(1)), { timeout: '30000' }],
    ['a refused answer', json({ errcode: 'M_UNKNOWN_TOKEN' }, 401), {}],
  ])('gives way to the SDK own request after %s', async (_name, answer, change) => {
    const asked = early(answer)
    const abort = vi.spyOn(asked, 'abort')
    const net = network(json(body(2)))
    const fetchFn = firstSyncFetch(() => undefined, { early: asked, fetchFn: net })
    expect(await (await fetchFn(sdkUrl(asked.url, change))).json()).toEqual(body(2))
    expect(net).toHaveBeenCalledTimes(1)
    expect(abort).toHaveBeenCalledTimes(Object.keys(change).length > 0 ? 1 : 0)
  })
})
