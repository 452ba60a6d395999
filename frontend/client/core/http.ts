import { MatrixApiError } from './errors'

export const CLIENT_PREFIX = '/_matrix/client/v3'

export interface RequestOptions {
  method?: 'GET' | 'POST' | 'PUT' | 'DELETE'
  body?: unknown
  accessToken?: string
  signal?: AbortSignal
}

/**
 * One JSON request to the client API. The address is built with URL, so a
 * typed server address can never smuggle a different path or host into it
 * beyond what the user typed as the base.
 */
export async function matrixRequest<T>(
  baseUrl: string,
  path: string,
  options: RequestOptions = {},
): Promise<T> {
  const url = new URL(baseUrl)
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new TypeError('Unsupported homeserver address')
  }
  url.pathname = url.pathname.replace(/\/+$/, '') + CLIENT_PREFIX + path
  const headers: Record<string, string> = { Accept: 'application/json' }
  if (options.body !== undefined) headers['Content-Type'] = 'application/json'
  if (options.accessToken) headers.Authorization = `Bearer ${options.accessToken}`
  const response = await fetch(url, {
    method: options.method ?? (options.body === undefined ? 'GET' : 'POST'),
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
    signal: options.signal,
  })
  let data: Record<string, unknown> = {}
  try {
    const parsed: unknown = await response.json()
    if (parsed && typeof parsed === 'object') data = parsed as Record<string, unknown>
  } catch {
    // A body that is not JSON (a proxy's error page) still fails below by status.
  }
  if (!response.ok) {
    throw new MatrixApiError(
      typeof data.errcode === 'string' ? data.errcode : undefined,
      response.status,
      data,
    )
  }
  return data as T
}
