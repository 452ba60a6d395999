// Talking to the focus service, and the small rules around it.
import type { OpenIdToken, RtcFocus } from './signalling'

export const NO_FOCUS = 'This server has no calling configured.'
export const MEDIA_BLOCKED = 'Microphone/camera blocked — allow access and try again.'

export interface SfuGrant {
  url: string
  jwt: string
}

/** "c" + time in base 36 + up to six random base-36 characters. */
export function newCallId(now = Date.now(), random = Math.random()): string {
  return `c${now.toString(36)}${random.toString(36).slice(2, 8)}`
}

/**
 * The focus to join. A call already running elsewhere is joined where it
 * runs, but our OpenID token is only handed to a focus reached over HTTPS or
 * to our own server's: a peer's membership must not be able to send it to an
 * address of its choosing in the clear.
 */
export function chooseFocus(
  own: string,
  inUse: RtcFocus | null,
): { url: string; followed: boolean } {
  const theirs = inUse?.type === 'livekit' ? inUse.livekit_service_url : undefined
  if (!theirs || theirs === own) return { url: own, followed: false }
  let safe = false
  try {
    safe = new URL(theirs).protocol === 'https:'
  } catch {
    safe = false
  }
  return safe ? { url: theirs, followed: true } : { url: own, followed: false }
}

export async function mintSfuToken(
  focusUrl: string,
  roomId: string,
  openIdToken: OpenIdToken,
  deviceId: string | null,
): Promise<SfuGrant> {
  const res = await fetch(`${focusUrl.replace(/\/+$/, '')}/sfu/get`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ room: roomId, openid_token: openIdToken, device_id: deviceId || 'web' }),
  })
  if (!res.ok) {
    const text = await res.text().catch(() => '')
    throw new Error(`LiveKit token mint failed: ${res.status} ${text}`)
  }
  const body = (await res.json().catch(() => null)) as Partial<SfuGrant> | null
  if (
    !body ||
    typeof body.url !== 'string' ||
    !body.url ||
    typeof body.jwt !== 'string' ||
    !body.jwt
  )
    throw new Error('LiveKit token response missing url/jwt')
  return { url: body.url, jwt: body.jwt }
}

/** What a failed join shows. */
export function joinErrorMessage(err: unknown): string {
  const text = err instanceof Error ? err.message : String(err ?? '')
  const name = err instanceof Error ? err.name : ''
  if (/permission|denied|NotAllowed/i.test(`${name} ${text}`)) return MEDIA_BLOCKED
  return text
}

/** "@bob:hs.example:DEVICE" → user "@bob:hs.example", device "DEVICE". */
export function splitIdentity(identity: string): { userId: string; deviceId: string | null } {
  const m = /^(@[^:]+:[^:]+)(?::(.+))?$/.exec(identity)
  if (!m) return { userId: identity, deviceId: null }
  return { userId: m[1]!, deviceId: m[2] ?? null }
}
