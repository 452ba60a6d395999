import { MatrixApiError } from './errors'

export const CLIENT_PREFIX = '/_matrix/client/v3'

export type QueryValue = string | number | boolean | undefined

export interface RequestOptions {
  method?: 'GET' | 'POST' | 'PUT' | 'DELETE'
  body?: unknown
  /** Sent as a bearer token, so the base URL must be the token's own homeserver. */
  accessToken?: string
  /** Query parameters in this order; undefined values are left out. */
  query?: Record<string, QueryValue>
  /** The path starts at the server's root (/.well-known/...) rather than the client API. */
  root?: boolean
  signal?: AbortSignal
  /** Gives up after this long, rejecting with a "TimeoutError" DOMException. */
  timeoutMs?: number
}

/**
 * The address of one request. Built with URL, so a typed server address can
 * never smuggle a different host, query or credentials into it, and a path can
 * never climb out of the API it belongs to.
 */
function requestUrl(
  baseUrl: string,
  path: string,
  options: Pick<RequestOptions, 'query' | 'root'> = {},
): URL {
  const url = new URL(baseUrl)
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new TypeError('Unsupported homeserver address')
  }
  // Browsers refuse to fetch an address with credentials in it; say so plainly.
  if (url.username || url.password) throw new TypeError('Unsupported homeserver address')
  const under = url.pathname.replace(/\/+$/, '') + (options.root ? '' : CLIENT_PREFIX)
  url.pathname = under + path
  // The URL parser resolves "..", also percent-encoded: whatever it made of the
  // path must still lie below where the request was meant to go.
  if (!path.startsWith('/') || !url.pathname.startsWith(under + '/')) {
    throw new TypeError('Request path leaves the API')
  }
  url.search = ''
  url.hash = ''
  for (const [name, value] of Object.entries(options.query ?? {})) {
    if (value !== undefined) url.searchParams.append(name, String(value))
  }
  return url
}

/** A signal that fires for the caller's signal or after the timeout, whichever is first. */
function deadline(
  signal?: AbortSignal,
  timeoutMs?: number,
): { signal?: AbortSignal; done(): void } {
  if (timeoutMs === undefined) return { signal, done: () => undefined }
  const controller = new AbortController()
  const timer = setTimeout(
    () => controller.abort(new DOMException('The request timed out', 'TimeoutError')),
    timeoutMs,
  )
  const forward = () => controller.abort(signal?.reason)
  if (signal?.aborted) forward()
  else signal?.addEventListener('abort', forward, { once: true })
  return {
    signal: controller.signal,
    done: () => {
      clearTimeout(timer)
      signal?.removeEventListener('abort', forward)
    },
  }
}

/** Delta-seconds of a Retry-After header in milliseconds; a date or nonsense counts as none. */
function retryAfterMs(response: Response): number | undefined {
  const seconds = Number(response.headers.get('Retry-After'))
  return Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : undefined
}

function jsonObject(text: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(text)
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null
  } catch {
    return null
  }
}

/**
 * One JSON request to the homeserver outside the SDK (only uploads, which
 * report progress, keep their own transport). Resolves with the answer's JSON
 * object. Rejects with MatrixApiError for an error status (its errcode, status
 * and Retry-After are there for callers whose rules depend on them) and for a
 * success that is not a JSON object, which means something other than the
 * homeserver answered; a network failure or an abort rejects with the error
 * fetch gave.
 */
export async function matrixRequest<T>(
  baseUrl: string,
  path: string,
  options: RequestOptions = {},
): Promise<T> {
  const url = requestUrl(baseUrl, path, options)
  const headers: Record<string, string> = { Accept: 'application/json' }
  if (options.body !== undefined) headers['Content-Type'] = 'application/json'
  if (options.accessToken) headers.Authorization = `Bearer ${options.accessToken}`
  const limit = deadline(options.signal, options.timeoutMs)
  try {
    const response = await fetch(url.href, {
      method: options.method ?? (options.body === undefined ? 'GET' : 'POST'),
      headers,
      body: options.body === undefined ? undefined : JSON.stringify(options.body),
      signal: limit.signal,
    })
    const data = jsonObject(await response.text())
    if (!response.ok) {
      // A body that is not JSON (a proxy's error page) still fails by status.
      const fields = data ?? {}
      const errcode = typeof fields.errcode === 'string' ? fields.errcode : undefined
      throw new MatrixApiError(errcode, response.status, fields, retryAfterMs(response))
    }
    if (!data) {
      throw new MatrixApiError(undefined, response.status, {
        error: 'The server did not answer with JSON',
      })
    }
    return data as T
  } finally {
    limit.done()
  }
}
