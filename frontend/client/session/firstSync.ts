// On a first sign-in the server's first full sync of a large account arrives
// as one response of several megabytes, which the SDK then spends seconds
// turning into rooms before anything can be listed. The fetch below reads that
// one response as it passes, hands it to `onResponse` (which lists the rooms
// straight from it), lets the page paint, and only then gives it to the SDK,
// parsed once for both.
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

/**
 * A fetch that passes the body of the first successful sync without a
 * position (a full sync) to `onResponse` before returning it; once any sync
 * has succeeded it only fetches.
 */
export function firstSyncFetch(
  onResponse: (body: unknown) => void,
  fetchFn: typeof fetch = (input, init) => globalThis.fetch(input, init),
): typeof fetch {
  let watching = true
  return async (input, init) => {
    const response = await fetchFn(input, init)
    if (!watching || !response.ok) return response
    const url = urlOf(input)
    if (!isSync(url)) return response
    watching = false
    if (url.searchParams.has('since')) return response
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
