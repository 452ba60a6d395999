// Keeps secrets out of local storage in the clear. Values are sealed with
// AES-GCM under a key that is created non-extractable and kept in IndexedDB:
// script on the page can use it, but nothing can read the key out, and a copy
// of local storage alone is useless.

const DB_NAME = 'velmo-keyring'
const STORE = 'keys'
const KEY_ID = 'local-secrets'
export const SEALED_PREFIX = 'velmo-sealed:v1:'

let keyPromise: Promise<CryptoKey> | null = null

function idbRequest<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'))
  })
}

function openKeyring(): Promise<IDBDatabase> {
  const request = indexedDB.open(DB_NAME, 1)
  request.onupgradeneeded = () => request.result.createObjectStore(STORE)
  return idbRequest(request)
}

async function loadOrCreateKey(): Promise<CryptoKey> {
  const db = await openKeyring()
  try {
    const existing = await idbRequest(db.transaction(STORE).objectStore(STORE).get(KEY_ID))
    if (existing) return existing as CryptoKey
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
      'encrypt',
      'decrypt',
    ])
    // add() rather than put(): if another tab created a key meanwhile, keep
    // theirs so both tabs agree on one key.
    try {
      await idbRequest(db.transaction(STORE, 'readwrite').objectStore(STORE).add(key, KEY_ID))
      return key
    } catch {
      const winner = await idbRequest(db.transaction(STORE).objectStore(STORE).get(KEY_ID))
      if (winner) return winner as CryptoKey
      throw new Error('Could not store the local key')
    }
  } finally {
    db.close()
  }
}

function vaultKey(): Promise<CryptoKey> {
  if (!keyPromise) {
    keyPromise = loadOrCreateKey().catch((err: unknown) => {
      keyPromise = null
      throw err
    })
  }
  return keyPromise
}

function toBase64(bytes: Uint8Array): string {
  let text = ''
  for (const b of bytes) text += String.fromCharCode(b)
  return btoa(text)
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text)
  const bytes = new Uint8Array(raw.length)
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i)
  return bytes
}

export function isSealed(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(SEALED_PREFIX)
}

export async function seal(plain: string): Promise<string> {
  const key = await vaultKey()
  const iv = crypto.getRandomValues(new Uint8Array(12))
  const cipher = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plain)),
  )
  const packed = new Uint8Array(iv.length + cipher.length)
  packed.set(iv)
  packed.set(cipher, iv.length)
  return SEALED_PREFIX + toBase64(packed)
}

/** Opens a sealed value; rejects when the key is gone or the value was altered. */
export async function unseal(sealed: string): Promise<string> {
  if (!isSealed(sealed)) throw new Error('Not a sealed value')
  const packed = fromBase64(sealed.slice(SEALED_PREFIX.length))
  const key = await vaultKey()
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: packed.slice(0, 12) },
    key,
    packed.slice(12),
  )
  return new TextDecoder().decode(plain)
}

/** Forgets the cached key handle (tests, and after local data is wiped). */
export function resetVaultCache(): void {
  keyPromise = null
}
