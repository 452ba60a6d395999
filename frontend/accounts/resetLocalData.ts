import { readStoredText } from '@/app/safeStorage'
import { loadStoredState } from './sessionRecord'

const DEFAULT_CRYPTO_PREFIX = 'matrix-js-sdk'

/**
 * Every database an account of this device can own. Worked out from the stored
 * sessions before anything is cleared, for browsers that cannot list their
 * databases: afterwards the names would be gone with local storage.
 */
function knownDatabaseNames(): string[] {
  const names = new Set<string>(['velmo-keyring', 'velmo-lists'])
  const owner = readStoredText('velmo.cryptoOwner')
  if (owner) names.add(`matrix-js-sdk:velmo-sync:${owner}`)
  for (const prefix of [DEFAULT_CRYPTO_PREFIX]) {
    names.add(`${prefix}::matrix-sdk-crypto`)
    names.add(`${prefix}::matrix-sdk-crypto-meta`)
  }
  for (const s of loadStoredState().sessions) {
    names.add(`matrix-js-sdk:velmo-sync:${s.userId}|${s.deviceId ?? ''}`)
    if (s.cryptoPrefix) {
      names.add(`${s.cryptoPrefix}::matrix-sdk-crypto`)
      names.add(`${s.cryptoPrefix}::matrix-sdk-crypto-meta`)
    }
  }
  return [...names]
}

function deleteDb(name: string): Promise<void> {
  return new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(name)
    request.onsuccess = request.onerror = request.onblocked = () => resolve()
  })
}

/** Clears everything this app keeps on the device, for every account. */
export async function resetAllLocalData(): Promise<void> {
  const names = new Set(knownDatabaseNames())
  try {
    if (typeof indexedDB.databases === 'function') {
      for (const db of await indexedDB.databases()) if (db.name) names.add(db.name)
    }
  } catch {
    // Listing is optional; the names worked out above cover our own databases.
  }
  await Promise.all([...names].map(deleteDb))
  localStorage.clear()
  sessionStorage.clear()
}
