import { TokenRefreshLogoutError, type AccessTokens } from 'matrix-js-sdk'

export interface RefreshDeps {
  homeserver: string
  /** Told about every new pair, so the session store can save it. */
  onRefreshed: (accessToken: string, refreshToken: string) => void
}

/**
 * The client calls this when its access token has expired. A refresh token the
 * server no longer knows (401/403, M_UNKNOWN_TOKEN) means the session was
 * revoked, and the client then reports itself logged out; anything else
 * (network, 5xx) is transient: the request fails, the session stays, and the
 * next request tries again.
 */
export function makeTokenRefresher(
  deps: RefreshDeps,
): (refreshToken: string) => Promise<AccessTokens> {
  return async (refreshToken) => {
    const response = await fetch(
      `${deps.homeserver.replace(/\/+$/, '')}/_matrix/client/v3/refresh`,
      {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ refresh_token: refreshToken }),
      },
    )
    let body: Record<string, unknown> = {}
    try {
      body = (await response.json()) as Record<string, unknown>
    } catch {
      // A proxy error page: the status below decides.
    }
    if (!response.ok) {
      const failure = new Error(`token refresh failed: HTTP ${response.status}`)
      if (
        response.status === 401 ||
        response.status === 403 ||
        body.errcode === 'M_UNKNOWN_TOKEN'
      ) {
        throw new TokenRefreshLogoutError(failure)
      }
      throw failure
    }
    if (typeof body.access_token !== 'string')
      throw new Error('token refresh failed: no access token')
    const next: AccessTokens = {
      accessToken: body.access_token,
      refreshToken: typeof body.refresh_token === 'string' ? body.refresh_token : refreshToken,
    }
    if (typeof body.expires_in_ms === 'number')
      next.expiry = new Date(Date.now() + body.expires_in_ms)
    deps.onRefreshed(next.accessToken, next.refreshToken!)
    return next
  }
}
