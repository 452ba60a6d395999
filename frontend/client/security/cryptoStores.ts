import { isSealed, seal, unseal } from '@/accounts/tokenVault'
import { readStored, writeStored } from '@/app/safeStorage'
import { deleteDatabase, listDatabases } from '../core'

export const DEFAULT_CRYPTO_PREFIX = 'matrix-js-sdk'
export const CRYPTO_OWNER_KEY = 'velmo.cryptoOwner'
const STORE_KEYS = 'velmo.cryptoStoreKeys'

export function cryptoDatabaseNames(prefix: string): [string, string] {
  return [`${prefix}::matrix-sdk-crypto`, `${prefix}::matrix-sdk-crypto-meta`]
}

export function syncDatabaseName(userId: string, deviceId: string | undefined): string {
  return `velmo-sync:${userId}|${deviceId ?? ''}`
}

function keyMap(value: unknown): Record<string, string> | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  return Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === 'string'))
}

function readKeyMap(): Record<string, string> {
  return readStored(STORE_KEYS, keyMap, {})
}

function writeKeyMap(map: Record<string, string>): void {
  // Without storage the next start simply makes a new store.
  writeStored(STORE_KEYS, map)
}

function forgetStoreKey(prefix: string): void {
  const map = readKeyMap()
  if (!(prefix in map)) return
  delete map[prefix]
  writeKeyMap(map)
}

/** Deletes the crypto engine's databases of a prefix, and the key that opened them. */
export async function deleteCryptoDatabases(prefix: string): Promise<string[]> {
  const [store] = cryptoDatabaseNames(prefix)
  const listed = (await listDatabases())?.filter((name) => name.startsWith(store)) ?? []
  const names = listed.length > 0 ? listed : cryptoDatabaseNames(prefix)
  await Promise.all(names.map(deleteDatabase))
  forgetStoreKey(prefix)
  console.info('[chat] cleared crypto stores:', names.join(', '))
  return names
}

function toBase64(bytes: Uint8Array): string {
  let text = ''
  for (const b of bytes) text += String.fromCharCode(b)
  return btoa(text)
}

function fromBase64(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0))
}

/**
 * The key that encrypts one account's crypto store at rest, so the store's
 * secrets (Olm and Megolm keys) are useless outside this profile. Stores that
 * already exist without a key keep working without one; a key is made only
 * when the store is about to be created.
 */
export async function cryptoStoreKey(prefix: string): Promise<Uint8Array | undefined> {
  const sealed = readKeyMap()[prefix]
  if (isSealed(sealed)) {
    try {
      return fromBase64(await unseal(sealed))
    } catch {
      // The key is gone (site data cleared): the store cannot be opened, so
      // it is replaced by a fresh one below.
      await deleteCryptoDatabases(prefix)
    }
  } else {
    const existing = await listDatabases()
    if (existing?.includes(cryptoDatabaseNames(prefix)[0])) return undefined
  }
  const key = crypto.getRandomValues(new Uint8Array(32))
  try {
    const map = readKeyMap()
    map[prefix] = await seal(toBase64(key))
    writeKeyMap(map)
    return key
  } catch {
    // Nowhere safe to keep the key: an unencrypted store beats no encryption.
    return undefined
  }
}
