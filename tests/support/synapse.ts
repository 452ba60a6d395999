// Helpers for integration tests that run against the real Synapse started by
// scripts/synapse/synapse.sh. Plain data in, plain data out: tests build their own
// clients from what these return.
import { createHmac, randomBytes } from 'node:crypto'
import { readFile } from 'node:fs/promises'
import { homedir } from 'node:os'
import { join } from 'node:path'

export const HS_URL = 'http://127.0.0.1:8008'
export const SERVER_NAME = 'localhost'

export interface RegisteredUser {
  userId: string
  username: string
  password: string
  accessToken: string
  deviceId: string
}

export interface RegisterOptions {
  prefix?: string
  password?: string
  admin?: boolean
}

// Same resolution as synapse.sh, so tests find the secret without extra wiring.
export function secretFilePath(): string {
  if (process.env.VELMO_SYNAPSE_SECRET_FILE) return process.env.VELMO_SYNAPSE_SECRET_FILE
  const dataDir =
    process.env.VELMO_SYNAPSE_DIR ??
    join(process.env.VELMO_CACHE ?? join(homedir(), '.cache', 'velmo'), 'synapse-data')
  return join(dataDir, 'registration_shared_secret')
}

// One server is shared by a whole test run, so every name a test creates must be unique.
// Localparts only allow a-z 0-9 . _ = - /, hence the lower-casing and filtering.
export function uniqueName(prefix = 'u'): string {
  const clean = prefix.toLowerCase().replace(/[^a-z0-9._=-]/g, '') || 'u'
  return `${clean}-${Date.now().toString(36)}-${randomBytes(4).toString('hex')}`
}

async function readJson<T>(res: Response, what: string): Promise<T> {
  const text = await res.text()
  if (!res.ok) throw new Error(`${what}: HTTP ${res.status} ${text}`)
  return JSON.parse(text) as T
}

export async function registerUser(opts: RegisterOptions = {}): Promise<RegisteredUser> {
  const username = uniqueName(opts.prefix ?? 'user')
  const password = opts.password ?? `pw-${randomBytes(12).toString('hex')}`
  const admin = opts.admin ?? false
  const secret = (await readFile(secretFilePath(), 'utf8')).trim()
  const url = `${HS_URL}/_synapse/admin/v1/register`

  const { nonce } = await readJson<{ nonce: string }>(await fetch(url), 'register nonce')
  const mac = createHmac('sha1', secret)
    .update([nonce, username, password, admin ? 'admin' : 'notadmin'].join('\0'))
    .digest('hex')
  const body = await readJson<{ user_id: string; access_token: string; device_id: string }>(
    await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ nonce, username, password, admin, mac }),
    }),
    `register ${username}`,
  )
  return {
    userId: body.user_id,
    username,
    password,
    accessToken: body.access_token,
    deviceId: body.device_id,
  }
}

export async function waitForSynapse(timeoutMs = 30_000): Promise<void> {
  const deadline = Date.now() + timeoutMs
  let last = ''
  while (Date.now() < deadline) {
    try {
      const res = await fetch(`${HS_URL}/health`)
      const text = await res.text()
      if (res.ok && text === 'OK') return
      last = `HTTP ${res.status} ${text}`
    } catch (err) {
      last = String(err)
    }
    await new Promise((r) => setTimeout(r, 250))
  }
  throw new Error(
    `Synapse not healthy at ${HS_URL} after ${timeoutMs} ms (${last}); ` +
      'start it with scripts/synapse/synapse.sh start --fresh',
  )
}
