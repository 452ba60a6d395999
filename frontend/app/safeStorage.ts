// Local storage that never breaks the page. A value that is missing, damaged
// or written by another version reads as the caller's fallback, and is left in
// place until the next write; a write the browser refuses (storage full,
// switched off, or private mode) says why instead of throwing, so each caller
// decides whether that matters.

export type StorageRefusal = 'unavailable' | 'quota' | 'refused'

export type StoredWrite = { ok: true } | { ok: false; reason: StorageRefusal; error: unknown }

/** Local storage, or what went wrong reaching it (some browsers throw on mere access). */
function storage(): Storage | { unavailable: unknown } {
  try {
    if (typeof localStorage !== 'undefined' && localStorage) return localStorage
    return { unavailable: new Error('Local storage is unavailable') }
  } catch (err) {
    return { unavailable: err }
  }
}

function isQuotaError(err: unknown): boolean {
  const { name, code } = (err ?? {}) as { name?: unknown; code?: unknown }
  // Firefox used its own name and code for a full storage before the standard one.
  return name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED' || code === 22
}

function attempt(change: (store: Storage) => void): StoredWrite {
  const store = storage()
  if ('unavailable' in store) return { ok: false, reason: 'unavailable', error: store.unavailable }
  try {
    change(store)
    return { ok: true }
  } catch (error) {
    return { ok: false, reason: isQuotaError(error) ? 'quota' : 'refused', error }
  }
}

/** The stored text, or null when there is none or it cannot be read. */
export function readStoredText(key: string): string | null {
  const store = storage()
  if ('unavailable' in store) return null
  try {
    return store.getItem(key)
  } catch {
    return null
  }
}

/**
 * The stored JSON value as `validate` accepts it. Whatever cannot be used
 * (nothing stored, storage refused, not JSON, or a value `validate` turns down
 * with null) gives the fallback.
 */
export function readStored<T>(key: string, validate: (value: unknown) => T | null, fallback: T): T {
  const raw = readStoredText(key)
  if (raw === null) return fallback
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return fallback
  }
  return validate(parsed) ?? fallback
}

export function writeStoredText(key: string, text: string): StoredWrite {
  return attempt((store) => store.setItem(key, text))
}

/** Stores a value as JSON. A value JSON cannot represent is a mistake in the caller and throws. */
export function writeStored(key: string, value: unknown): StoredWrite {
  const text: string | undefined = JSON.stringify(value)
  if (text === undefined) throw new TypeError(`Nothing to store under ${key}`)
  return writeStoredText(key, text)
}

export function removeStored(key: string): StoredWrite {
  return attempt((store) => store.removeItem(key))
}

/** The stored keys that start with `prefix`; none when storage cannot be read. */
export function storedKeys(prefix: string): string[] {
  const store = storage()
  if ('unavailable' in store) return []
  const keys: string[] = []
  try {
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i)
      if (key?.startsWith(prefix)) keys.push(key)
    }
  } catch {
    // Keys listed before the failure are still real.
  }
  return keys
}

/**
 * A validator for `readStored`: a record of texts, keeping the text values of
 * a stored object and dropping the rest, so a damaged entry costs only itself.
 */
export function textRecord(value: unknown): Record<string, string> | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  return Object.fromEntries(
    Object.entries(value).filter(([, v]) => typeof v === 'string'),
  ) as Record<string, string>
}
