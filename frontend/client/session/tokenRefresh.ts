import { TokenRefreshLogoutError, type AccessTokens } from 'matrix-js-sdk'
import { MatrixApiError } from '../core'
import { refreshAccessToken } from './auth'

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
    let refreshed
    try {
      refreshed = await refreshAccessToken(deps.homeserver, refreshToken)
    } catch (err) {
      if (!(err instanceof MatrixApiError)) throw err
      const failure = new Error(`token refresh failed: HTTP ${err.httpStatus}`)
      if (err.httpStatus === 401 || err.httpStatus === 403 || err.errcode === 'M_UNKNOWN_TOKEN') {
        throw new TokenRefreshLogoutError(failure)
      }
      throw failure
    }
    const next: AccessTokens = {
      accessToken: refreshed.accessToken,
      refreshToken: refreshed.refreshToken,
    }
    if (refreshed.expiresInMs !== undefined)
      next.expiry = new Date(Date.now() + refreshed.expiresInMs)
    deps.onRefreshed(refreshed.accessToken, refreshed.refreshToken)
    return next
  }
}
