// Starting the client service for a test account, the way the app does, and
// watching what it reports.
import { startChat } from '@/client/session/lifecycle'
import type { ClientEventHandlers } from '@/client/core/clientEvents'
import type { SessionRecord } from '@/client/core'
import { HS_URL, type RegisteredUser } from './synapse'
import { waitFor } from './matrix'

export function sessionOf(
  user: Pick<RegisteredUser, 'userId' | 'deviceId' | 'accessToken'>,
  cryptoPrefix?: string,
): SessionRecord {
  return {
    homeserver: HS_URL,
    userId: user.userId,
    deviceId: user.deviceId,
    accessToken: user.accessToken,
    ...(cryptoPrefix ? { cryptoPrefix } : {}),
  }
}

/** Starts the module's client for the user and waits for the first sync. */
export async function startPrepared(
  user: Pick<RegisteredUser, 'userId' | 'deviceId' | 'accessToken'>,
  options: { callbacks?: ClientEventHandlers; cryptoPrefix?: string } = {},
): Promise<void> {
  let prepared = false
  const given = options.callbacks ?? {}
  const onSync = (state: string) => {
    prepared ||= state === 'PREPARED'
    given.onSync?.(state)
  }
  // Looked up by name, not spread: a recorder answers for names it does not list.
  const handlers = new Proxy(given, {
    get: (target, name) => (name === 'onSync' ? onSync : Reflect.get(target, name)),
  })
  await startChat(sessionOf(user, options.cryptoPrefix), handlers)
  await waitFor(() => prepared, 30_000, 'first sync')
}

/** Records every callback the client service raises. */
export function recorder() {
  const calls: { name: string; args: unknown[] }[] = []
  const cbs = new Proxy({} as ClientEventHandlers, {
    get:
      (_, name: string) =>
      (...args: unknown[]) =>
        calls.push({ name, args }),
  })
  const seen = (name: string, pred: (args: unknown[]) => boolean = () => true) =>
    calls.some((c) => c.name === name && pred(c.args))
  const count = (name: string) => calls.filter((c) => c.name === name).length
  const states = () => calls.filter((c) => c.name === 'onSync').map((c) => c.args[0])
  return { cbs, calls, seen, count, states }
}

/** A 1 × 1 PNG, for avatars and uploads. */
export const TINY_PNG = Uint8Array.from(
  atob(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  ),
  (c) => c.charCodeAt(0),
)
