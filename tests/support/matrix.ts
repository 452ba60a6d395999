// Small helpers for acting as "the other person" in integration tests: plain
// requests with a user's token, and bounded waiting.
import { HS_URL, type RegisteredUser } from './synapse'

export async function api<T = Record<string, unknown>>(
  user: Pick<RegisteredUser, 'accessToken'>,
  method: string,
  path: string,
  body?: unknown,
): Promise<T> {
  const res = await fetch(`${HS_URL}/_matrix/client/v3${path}`, {
    method,
    headers: { Authorization: `Bearer ${user.accessToken}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await res.text()
  if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status} ${text}`)
  return (text ? JSON.parse(text) : {}) as T
}

/**
 * A state event's content, or null when the room has none under that key.
 * Only "not found" means absent: any other refusal (a 403 for a viewer who may
 * not look) is an error, so a check can never pass by not being allowed to see.
 */
export async function stateOrNone(
  user: Pick<RegisteredUser, 'accessToken'>,
  room: string,
  type: string,
  stateKey: string,
): Promise<Record<string, unknown> | null> {
  const path = `/rooms/${encodeURIComponent(room)}/state/${type}/${encodeURIComponent(stateKey)}`
  const res = await fetch(`${HS_URL}/_matrix/client/v3${path}`, {
    headers: { Authorization: `Bearer ${user.accessToken}` },
  })
  const text = await res.text()
  if (res.status === 404) return null
  if (!res.ok) throw new Error(`GET ${path}: HTTP ${res.status} ${text}`)
  return (text ? JSON.parse(text) : {}) as Record<string, unknown>
}

export async function createRoom(
  user: RegisteredUser,
  body: Record<string, unknown> = {},
): Promise<string> {
  return (await api<{ room_id: string }>(user, 'POST', '/createRoom', body)).room_id
}

let txn = 0
export async function sendText(
  user: RegisteredUser,
  roomId: string,
  body: string,
  extra: Record<string, unknown> = {},
) {
  const path = `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t${Date.now()}-${txn++}`
  return (await api<{ event_id: string }>(user, 'PUT', path, { msgtype: 'm.text', body, ...extra }))
    .event_id
}

/** Polls until the check returns a truthy value; fails after the timeout. */
export async function waitFor<T>(
  check: () => T | Promise<T>,
  timeoutMs = 20_000,
  what = 'condition',
): Promise<NonNullable<T>> {
  const end = Date.now() + timeoutMs
  for (;;) {
    const value = await check()
    if (value) return value as NonNullable<T>
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

/** Signs a registered user in with a refreshable token, as the app does. */
export async function passwordLogin(user: RegisteredUser) {
  const res = await fetch(`${HS_URL}/_matrix/client/v3/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: user.username },
      password: user.password,
      refresh_token: true,
    }),
  })
  if (!res.ok) throw new Error(`login ${res.status}`)
  const body = (await res.json()) as {
    access_token: string
    refresh_token: string
    device_id: string
    expires_in_ms?: number
  }
  return {
    homeserver: HS_URL,
    userId: user.userId,
    deviceId: body.device_id,
    accessToken: body.access_token,
    refreshToken: body.refresh_token,
    expiresInMs: body.expires_in_ms,
  }
}
