// On a first sign-in the server's first full sync of a large account arrives
// as one response of several megabytes, which the SDK then spends seconds
// turning into rooms before anything can be listed. The fetch below reads that
// one response as it passes, hands it to `onResponse` (which lists the rooms
// straight from it), lets the page paint, and only then gives it to the SDK,
// parsed once for both.
//
// The server needs many seconds for that response, and the SDK asks for it
// only once its stores and encryption are open: a sign-in asks for it first,
// with the very request the SDK will make, and the SDK's request takes the
// answer already on its way.
import { Filter } from 'matrix-js-sdk'

import { whenPainted } from '@/app/afterPaint'

/**
 * How long the SDK's work waits at most for that paint: only a page hidden
 * meanwhile, which stops painting, should ever make it wait this long. A
 * shorter wait could end while the list is still being laid out, and the
 * SDK's processing would then hold the paint back for seconds.
 */
const PAINT_WAIT_MS = 1000

function urlOf(input: RequestInfo | URL): URL | null {
  try {
    return new URL(input instanceof Request ? input.url : String(input), 'http://localhost')
  } catch {
    return null
  }
}

function isSync(url: URL | null): url is URL {
  return url?.pathname.endsWith('/sync') ?? false
}

/**
 * Resolves once the page has painted, at once where it cannot paint. A task
 * queued from a frame callback runs after that frame's paint; this one waits
 * one task more, so that whatever else noted the paint from the same frame
 * has run before the SDK's processing holds the thread for seconds.
 */
function paintedOrSoon(): Promise<void> {
  return new Promise<void>((resolve) => {
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden'
    if (typeof requestAnimationFrame !== 'function' || hidden) {
      setTimeout(resolve, 0)
      return
    }
    const timer = setTimeout(resolve, PAINT_WAIT_MS)
    whenPainted(() =>
      setTimeout(() => {
        clearTimeout(timer)
        resolve()
      }, 0),
    )
  })
}

/** The response again, for a reader that asks for its JSON: the body already parsed. */
function parsedResponse(response: Response, body: unknown): Response {
  const again = new Response(null, {
    status: response.status,
    statusText: response.statusText,
    headers: response.headers,
  })
  Object.defineProperty(again, 'json', { value: () => Promise.resolve(body) })
  return again
}

/** A first full sync asked for ahead of the SDK. */
export interface EarlySync {
  url: URL
  response: Promise<Response>
  abort(): void
}

/** Query parameters that do not change what the server answers. */
const INCIDENTAL = new Set(['_cacheBuster', 'set_presence'])

function sameSync(a: URL, b: URL): boolean {
  const params = (url: URL) =>
    [...url.searchParams]
      .filter(([name]) => !INCIDENTAL.has(name))
      .map(([name, value]) => `${name}=${value}`)
      .sort()
      .join('&')
  return a.origin === b.origin && a.pathname === b.pathname && params(a) === params(b)
}

/**
 * Asks for the first full sync the SDK will ask for once it has started:
 * its inline filter, a zero timeout and the state after the timeline. The
 * SDK's own request must match it parameter for parameter to take its answer.
 */
export function requestEarlySync(
  homeserver: string,
  accessToken: string,
  userId: string,
  timelineLimit: number,
  fetchFn: typeof fetch = (input, init) => globalThis.fetch(input, init),
): EarlySync {
  const filter = new Filter(userId)
  filter.setUnreadThreadNotifications(true)
  filter.setTimelineLimit(timelineLimit)
  const url = new URL(`${homeserver.replace(/\/+$/, '')}/_matrix/client/v3/sync`)
  url.searchParams.set('filter', JSON.stringify(filter.getDefinition()))
  url.searchParams.set('timeout', '0')
  url.searchParams.set('org.matrix.msc4222.use_state_after', 'true')
  url.searchParams.set('_cacheBuster', String(Date.now()))
  const controller = new AbortController()
  const response = fetchFn(url, {
    headers: { Authorization: `Bearer ${accessToken}` },
    signal: controller.signal,
    credentials: 'omit',
  })
  // Whoever takes it handles a failure; an unused one fails unheard.
  response.catch(() => undefined)
  return { url, response, abort: () => controller.abort() }
}

/**
 * A fetch that passes the body of the first successful sync without a
 * position (a full sync) to `onResponse` before returning it; once any sync
 * has succeeded it only fetches. A matching early sync answers the SDK's
 * first sync request in its place; one that does not match is dropped.
 */
export function firstSyncFetch(
  onResponse: (body: unknown) => void,
  options: { early?: EarlySync | null; fetchFn?: typeof fetch } = {},
): typeof fetch {
  const fetchFn = options.fetchFn ?? ((input, init) => globalThis.fetch(input, init))
  let early = options.early ?? null
  let watching = true

  async function earlyAnswer(url: URL): Promise<Response | null> {
    const taken = early
    early = null
    if (!taken) return null
    if (!sameSync(url, taken.url)) {
      taken.abort()
      return null
    }
    // Refused or failed: the SDK asks again itself, and handles what it gets.
    const response = await taken.response.catch(() => null)
    return response?.ok ? response : null
  }

  return async (input, init) => {
    if (!watching) return fetchFn(input, init)
    const url = urlOf(input)
    if (!isSync(url)) return fetchFn(input, init)
    const full = !url.searchParams.has('since')
    const response = (full ? await earlyAnswer(url) : null) ?? (await fetchFn(input, init))
    if (!response.ok) return response
    watching = false
    early?.abort()
    early = null
    if (!full) return response
    const body: unknown = await response.json()
    try {
      onResponse(body)
    } catch (err) {
      // Only the early list is lost; the SDK still gets the response.
      console.warn('[chat] could not list the rooms of the first sync', (err as Error)?.message)
    }
    await paintedOrSoon()
    return parsedResponse(response, body)
  }
}
