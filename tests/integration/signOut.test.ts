import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAuthStore } from '@/accounts/authStore'
import { signOutAccount, signOutActive } from '@/accounts/signOut'
import { resetVaultCache } from '@/accounts/tokenVault'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { CRYPTO_OWNER_KEY, cryptoDatabaseNames } from '@/client/security/cryptoStores'
import { syncStoreDatabaseName } from '@/client/security/accountStores'
import type { SessionRecord } from '@/client/core'
import { loadSavedLists, storeSavedLists } from '@/client/core'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { waitFor } from '../support/matrix'

// Two accounts signed in on one device through the real auth store: the first
// keeps its crypto engine on the default prefix, the second on its own.

async function whoamiStatus(token: string): Promise<number> {
  const res = await fetch(`${HS_URL}/_matrix/client/v3/account/whoami`, {
    headers: { Authorization: `Bearer ${token}` },
  })
  return res.status
}

async function databaseNames(): Promise<string[]> {
  return (await indexedDB.databases()).map((d) => d.name ?? '')
}

function storesOf(s: SessionRecord): string[] {
  return [
    ...cryptoDatabaseNames(s.cryptoPrefix ?? 'matrix-js-sdk'),
    syncStoreDatabaseName(s.userId, s.deviceId),
  ]
}

function sealedStoreKeys(): string[] {
  return Object.keys(JSON.parse(localStorage.getItem('velmo.cryptoStoreKeys') ?? '{}'))
}

/** Runs the account's client through its first sync, as the app does when it becomes active. */
async function runClient(s: SessionRecord): Promise<void> {
  let prepared = false
  await startChat({ ...s }, { onSync: (state) => (prepared ||= state === 'PREPARED') })
  await waitFor(() => prepared, 30_000, `first sync of ${s.userId}`)
}

async function signInBoth(): Promise<{ first: SessionRecord; second: SessionRecord }> {
  const users: RegisteredUser[] = await Promise.all([
    registerUser({ prefix: 'leaver' }),
    registerUser({ prefix: 'stayer' }),
  ])
  const auth = useAuthStore()
  for (const u of users) await auth.login(HS_URL, u.username, u.password)
  const [first, second] = users.map((u) => ({
    ...auth.sessions.find((s) => s.userId === u.userId)!,
  }))
  return { first: first!, second: second! }
}

beforeAll(() => waitForSynapse())
beforeEach(() => {
  setActivePinia(createPinia())
  resetVaultCache()
})
afterEach(() => stopChat())

describe('signing out against the homeserver', () => {
  it('ends the active device on the server and deletes only its stores', async () => {
    const auth = useAuthStore()
    const { first, second } = await signInBoth()
    expect([first.cryptoPrefix, second.cryptoPrefix]).toEqual([undefined, expect.any(String)])
    // Both accounts have run here, the second one first.
    await runClient(second)
    stopChat()
    auth.switchAccount(first.userId)
    await runClient(first)
    expect(await databaseNames()).toEqual(
      expect.arrayContaining([...storesOf(first), ...storesOf(second), 'velmo-keyring']),
    )
    expect(sealedStoreKeys().sort()).toEqual(['matrix-js-sdk', second.cryptoPrefix].sort())
    // Both accounts' room lists are kept for their next start.
    for (const s of [first, second]) await storeSavedLists(s.userId, { rooms: [], spaces: [] })

    const left: string[] = []
    await signOutActive({ leave: (address) => left.push(address) })

    expect(await whoamiStatus(first.accessToken)).toBe(401)
    const remaining = await databaseNames()
    for (const name of storesOf(first)) expect(remaining).not.toContain(name)
    expect(remaining).toEqual(expect.arrayContaining([...storesOf(second), 'velmo-keyring']))
    expect(getClient()).toBeNull()
    expect(sealedStoreKeys()).toEqual([second.cryptoPrefix])
    expect(localStorage.getItem(CRYPTO_OWNER_KEY)).toBeNull()
    expect([await loadSavedLists(first.userId), await loadSavedLists(second.userId)]).toEqual([
      null,
      { rooms: [], spaces: [] },
    ])
    // The other account stays signed in and is the one the fresh page starts.
    expect(await whoamiStatus(second.accessToken)).toBe(200)
    expect(auth.sessions.map((s) => s.userId)).toEqual([second.userId])
    expect(auth.session?.userId).toBe(second.userId)
    expect(left).toEqual(['/login'])
  })

  it('signs out an inactive account while the active one keeps running', async () => {
    const auth = useAuthStore()
    const { first, second } = await signInBoth()
    auth.switchAccount(first.userId)
    await runClient(first)
    stopChat()
    auth.switchAccount(second.userId)
    await runClient(second)
    const running = getClient()!

    await signOutAccount(first.userId, { leave: () => expect.unreachable('no page load') })

    expect(await whoamiStatus(first.accessToken)).toBe(401)
    const remaining = await databaseNames()
    for (const name of storesOf(first)) expect(remaining).not.toContain(name)
    expect(remaining).toEqual(expect.arrayContaining(storesOf(second)))
    expect(sealedStoreKeys()).toEqual([second.cryptoPrefix])
    // The active account's client is the same one, still syncing, its engine intact.
    expect(getClient()).toBe(running)
    expect(running.getSyncState()).not.toBe('STOPPED')
    expect(await running.getCrypto()!.getOwnDeviceKeys()).toHaveProperty('ed25519')
    expect(await whoamiStatus(second.accessToken)).toBe(200)
    expect(auth.sessions.map((s) => s.userId)).toEqual([second.userId])
  })
})
