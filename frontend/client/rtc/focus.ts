// Where the call's media goes and how to reach it: the LiveKit focus the
// homeserver publishes, the OpenID token the focus service checks, and the
// homeserver's TURN servers.
import { getClient, homeserverUrl, matrixRequest, requireClient } from '../core'
import { focusCache } from './perStart'

export interface OpenIdToken {
  access_token: string
  token_type: string
  matrix_server_name: string
  expires_in: number
}

export interface IceServer {
  urls: string[]
  username?: string
  credential?: string
}

/** The first LiveKit focus of a client well-known document, or null. */
export function focusFromWellKnown(doc: unknown): string | null {
  const list = (doc as Record<string, unknown> | null)?.['org.matrix.msc4143.rtc_foci']
  if (!Array.isArray(list)) return null
  for (const f of list) {
    const rec = f as { type?: unknown; livekit_service_url?: unknown } | null
    if (rec?.type === 'livekit' && typeof rec.livekit_service_url === 'string')
      return rec.livekit_service_url
  }
  return null
}

async function fetchWellKnown(base: string): Promise<string | null> {
  try {
    // Asked without a token: the server name need not be the session's homeserver.
    return focusFromWellKnown(
      await matrixRequest(base, '/.well-known/matrix/client', { root: true }),
    )
  } catch {
    return null
  }
}

export async function getRtcFocusUrl(): Promise<string | null> {
  const client = getClient()
  const userId = client?.getUserId()
  if (!client || !userId) return null
  if (focusCache.url) return focusCache.url
  const cached = focusFromWellKnown(client.getClientWellKnown())
  if (cached) return (focusCache.url = cached)
  const serverName = userId.split(':')[1]
  let found = serverName ? await fetchWellKnown(`https://${serverName}`) : null
  // A homeserver reached by address only (no HTTPS on its server name, as on
  // a development machine) publishes the same document at its base URL.
  if (!found && homeserverUrl()) found = await fetchWellKnown(homeserverUrl())
  if (found && getClient() === client) focusCache.url = found
  return found
}

export async function getOpenIdToken(): Promise<OpenIdToken> {
  const client = requireClient()
  return (await client.getOpenIdToken()) as unknown as OpenIdToken
}

export function getIceServers(): IceServer[] {
  try {
    const servers = getClient()?.getTurnServers() ?? []
    return servers
      .filter((s) => Array.isArray(s.urls) && s.urls.length > 0)
      .map((s) => ({ urls: [...s.urls], username: s.username, credential: s.credential }))
  } catch {
    return []
  }
}
