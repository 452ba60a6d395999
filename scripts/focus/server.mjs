// The focus service of the test harness: the small authorisation service a
// MatrixRTC client asks for a LiveKit token. It believes nobody: the OpenID
// token is checked with the homeserver before any token is minted, and the
// media-server identity is built from what the homeserver says, not from the
// request.
import { createHash } from 'node:crypto'
import { createServer } from 'node:http'
import { AccessToken } from 'livekit-server-sdk'

/** The LiveKit room that carries a Matrix room's call. */
export function livekitRoomName(roomId) {
  return createHash('sha256')
    .update(JSON.stringify([roomId, 'm.call#ROOM']))
    .digest('base64')
    .replace(/=+$/, '')
}

const MAX_BODY = 64 * 1024

function send(res, status, body) {
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Methods': 'POST, GET, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type, Authorization',
  })
  res.end(JSON.stringify(body))
}

const fail = (res, status, errcode, error) => send(res, status, { errcode, error })

function readBody(req) {
  return new Promise((resolve, reject) => {
    let size = 0
    const chunks = []
    req.on('data', (chunk) => {
      size += chunk.length
      if (size > MAX_BODY) {
        reject(new Error('too large'))
        req.destroy()
        return
      }
      chunks.push(chunk)
    })
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    req.on('error', reject)
  })
}

/** Asks the homeserver whose OpenID token this is; null when it does not vouch for it. */
async function openIdUser(homeserver, accessToken) {
  const url = `${homeserver}/_matrix/federation/v1/openid/userinfo?access_token=${encodeURIComponent(accessToken)}`
  try {
    const res = await fetch(url, { signal: AbortSignal.timeout(5000) })
    if (!res.ok) return null
    const body = await res.json()
    return typeof body.sub === 'string' ? body.sub : null
  } catch {
    return null
  }
}

/**
 * opts: port, host, homeserver (base URL), livekitUrl (ws address handed to
 * clients), apiKey, apiSecret.
 */
export function createFocusServer(opts) {
  const homeserver = opts.homeserver.replace(/\/+$/, '')
  return createServer(async (req, res) => {
    const path = (req.url ?? '/').split('?')[0]
    if (req.method === 'OPTIONS') return send(res, 204, {})
    if (req.method === 'GET' && path === '/healthz') return send(res, 200, { ok: true })
    if (path !== '/sfu/get') return fail(res, 404, 'M_NOT_FOUND', 'Not found')
    if (req.method !== 'POST') return fail(res, 405, 'M_UNRECOGNIZED', 'Method not allowed')
    let body
    try {
      body = JSON.parse(await readBody(req))
    } catch {
      return fail(res, 400, 'M_NOT_JSON', 'Body is not JSON')
    }
    const room = body?.room
    const token = body?.openid_token
    const deviceId = body?.device_id
    if (
      typeof room !== 'string' ||
      !room ||
      typeof deviceId !== 'string' ||
      !deviceId ||
      typeof token?.access_token !== 'string'
    )
      return fail(res, 400, 'M_BAD_JSON', 'Expected room, openid_token and device_id')
    const userId = await openIdUser(homeserver, token.access_token)
    if (!userId) return fail(res, 401, 'M_UNAUTHORIZED', 'OpenID token not accepted')
    const livekitRoom = livekitRoomName(room)
    const at = new AccessToken(opts.apiKey, opts.apiSecret, {
      identity: `${userId}:${deviceId}`,
      ttl: '1h',
    })
    at.addGrant({
      roomJoin: true,
      room: livekitRoom,
      canPublish: true,
      canSubscribe: true,
      canUpdateOwnMetadata: true,
    })
    return send(res, 200, { url: opts.livekitUrl, jwt: await at.toJwt() })
  })
}

function fromEnv() {
  return {
    port: Number(process.env.VELMO_FOCUS_PORT ?? 8090),
    host: process.env.VELMO_FOCUS_HOST ?? '127.0.0.1',
    homeserver: process.env.VELMO_HS_URL ?? 'http://127.0.0.1:8008',
    livekitUrl: process.env.VELMO_LIVEKIT_URL ?? 'ws://127.0.0.1:7880',
    apiKey: process.env.VELMO_LIVEKIT_KEY ?? 'velmotestkey',
    apiSecret: process.env.VELMO_LIVEKIT_SECRET ?? 'velmo-test-secret-0123456789abcdefghij',
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const opts = fromEnv()
  const server = createFocusServer(opts)
  server.listen(opts.port, opts.host, () =>
    console.log(`focus: listening on ${opts.host}:${opts.port} -> ${opts.livekitUrl}`),
  )
  const stop = () => server.close(() => process.exit(0))
  process.on('SIGTERM', stop)
  process.on('SIGINT', stop)
}
