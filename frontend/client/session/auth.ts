import { resolveHomeserverUrl } from '@/app/workspace'
import { deviceDisplayName } from '@/app/deviceName'
import { MatrixApiError, matrixRequest, type NewSession } from '../core'

/** Password sign-in always makes a device. */
export type SignInResult = NewSession & Required<Pick<NewSession, 'deviceId'>>

export type RegistrationResult = Omit<NewSession, 'refreshToken'>

interface LoginResponse {
  user_id: string
  device_id: string
  access_token: string
  refresh_token?: string
}

interface RegisterResponse {
  user_id: string
  device_id?: string
  access_token?: string
}

function requireUserId(value: unknown): string {
  if (typeof value !== 'string' || !value.startsWith('@')) {
    // A server that answers 200 without a user is not one we can sign in to.
    throw new MatrixApiError(undefined, 200, { error: 'The server did not name the account' })
  }
  return value
}

export async function signInWithPassword(
  server: string,
  username: string,
  password: string,
): Promise<SignInResult> {
  const homeserver = resolveHomeserverUrl(server)
  const res = await matrixRequest<LoginResponse>(homeserver, '/login', {
    body: {
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: username },
      password,
      initial_device_display_name: deviceDisplayName(),
      refresh_token: true,
    },
  })
  return {
    homeserver,
    userId: requireUserId(res.user_id),
    deviceId: res.device_id,
    accessToken: res.access_token,
    ...(typeof res.refresh_token === 'string' ? { refreshToken: res.refresh_token } : {}),
  }
}

export async function registerAccount(
  server: string,
  username: string,
  password: string,
): Promise<RegistrationResult> {
  const homeserver = resolveHomeserverUrl(server)
  const body = (auth: Record<string, unknown>) => ({
    auth,
    refresh_token: true,
    username: username.trim(),
    password,
  })
  let res: RegisterResponse
  try {
    res = await matrixRequest<RegisterResponse>(homeserver, '/register', {
      body: body({ type: 'm.login.dummy' }),
    })
  } catch (err) {
    // Servers usually answer the first attempt with an interactive-auth
    // challenge; completing its dummy stage once is all registration needs.
    const session = err instanceof MatrixApiError ? err.data.session : undefined
    if (typeof session !== 'string') throw err
    res = await matrixRequest<RegisterResponse>(homeserver, '/register', {
      body: body({ type: 'm.login.dummy', session }),
    })
  }
  return {
    homeserver,
    userId: requireUserId(res.user_id),
    ...(typeof res.device_id === 'string' ? { deviceId: res.device_id } : {}),
    accessToken: typeof res.access_token === 'string' ? res.access_token : '',
  }
}

/** Tells the server a session is over; gives up after the timeout. */
export async function logoutSession(
  homeserver: string,
  accessToken: string,
  timeoutMs = 4000,
): Promise<void> {
  await matrixRequest(homeserver, '/logout', { body: {}, accessToken, timeoutMs })
}

/** The account and device an access token belongs to. */
export async function whoami(
  homeserver: string,
  accessToken: string,
): Promise<{ user_id?: unknown; device_id?: unknown }> {
  return matrixRequest(homeserver, '/account/whoami', { accessToken })
}

export interface RefreshedTokens {
  accessToken: string
  /** The server's new refresh token, or the one it was given when it sent none. */
  refreshToken: string
  expiresInMs?: number
}

interface RefreshResponse {
  access_token?: unknown
  refresh_token?: unknown
  expires_in_ms?: unknown
}

/**
 * Trades a refresh token for a new access token at the session's own
 * homeserver. Rejects with MatrixApiError when the server refuses (its status
 * and errcode tell a revoked session from a passing fault), with fetch's error
 * when the server cannot be reached, and with a plain Error when the answer
 * holds no access token. What each outcome means is the caller's rule.
 */
export async function refreshAccessToken(
  homeserver: string,
  refreshToken: string,
): Promise<RefreshedTokens> {
  const noToken = () => new Error('token refresh failed: no access token')
  let body: RefreshResponse
  try {
    body = await matrixRequest<RefreshResponse>(homeserver, '/refresh', {
      body: { refresh_token: refreshToken },
    })
  } catch (err) {
    // A success that could not be read holds no token either.
    if (err instanceof MatrixApiError && err.httpStatus >= 200 && err.httpStatus < 300) {
      throw noToken()
    }
    throw err
  }
  if (typeof body.access_token !== 'string') throw noToken()
  return {
    accessToken: body.access_token,
    refreshToken: typeof body.refresh_token === 'string' ? body.refresh_token : refreshToken,
    ...(typeof body.expires_in_ms === 'number' ? { expiresInMs: body.expires_in_ms } : {}),
  }
}
