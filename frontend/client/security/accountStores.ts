import { readStoredText, removeStored } from '@/app/safeStorage'
import { deleteDatabase, forgetSavedLists, listDatabases } from '../core'
import {
  CRYPTO_OWNER_KEY,
  DEFAULT_CRYPTO_PREFIX,
  deleteCryptoDatabases,
  syncDatabaseName,
} from './cryptoStores'

// The SDK opens its sync store under its own prefix before the name it is given.
const SYNC_STORE_PREFIX = 'matrix-js-sdk:'

/** The IndexedDB database that holds an account's sync store. */
export function syncStoreDatabaseName(userId: string, deviceId: string | undefined): string {
  return SYNC_STORE_PREFIX + syncDatabaseName(userId, deviceId)
}

/** The account whose keys the default-prefix crypto store holds, or null when unrecorded. */
function defaultStoreOwner(): string | null {
  const owner = readStoredText(CRYPTO_OWNER_KEY)
  // User ids cannot hold "|", so the first part is the whole user id.
  return owner ? (owner.split('|')[0] ?? null) : null
}

/**
 * The account's sync stores: the one of its device, and any of an earlier
 * device of the same user (the device part was missing, or a sign-in replaced
 * it). The "|" after the user id keeps other users' stores out.
 */
async function syncStoresOf(userId: string, deviceId: string | undefined): Promise<string[]> {
  const own = syncStoreDatabaseName(userId, deviceId)
  const ofUser = syncStoreDatabaseName(userId, undefined)
  const listed = (await listDatabases())?.filter((name) => name.startsWith(ofUser)) ?? []
  return [...new Set([own, ...listed])]
}

/**
 * Removes one signed-out account's traces from this device: its sync store,
 * its saved room list, its crypto engine's databases and the sealed key that
 * opened them. Another account's stores and keys are never touched, including
 * the default-prefix crypto store once another account has claimed it. The client must be
 * stopped first, or the running stores would be written again.
 */
export async function wipeAccountStores(
  userId: string,
  deviceId: string | undefined,
  cryptoPrefix: string | undefined,
): Promise<string[]> {
  const owner = cryptoPrefix ? null : defaultStoreOwner()
  const ownsCrypto = cryptoPrefix !== undefined || owner === null || owner === userId
  const [crypto, sync] = await Promise.all([
    ownsCrypto ? deleteCryptoDatabases(cryptoPrefix ?? DEFAULT_CRYPTO_PREFIX) : [],
    syncStoresOf(userId, deviceId).then(async (names) => {
      await Promise.all(names.map(deleteDatabase))
      return names
    }),
    forgetSavedLists(userId),
  ])
  // The next account on the default prefix then finds nothing to clear.
  if (!cryptoPrefix && owner === userId) removeStored(CRYPTO_OWNER_KEY)
  return [...crypto, ...sync]
}
