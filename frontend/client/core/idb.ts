/** Deletes one IndexedDB database; success, error and "blocked" all count as done. */
export function deleteDatabase(name: string): Promise<void> {
  return new Promise((resolve) => {
    try {
      const request = indexedDB.deleteDatabase(name)
      request.onsuccess = () => resolve()
      request.onerror = () => resolve()
      // Another connection holds it open; the browser deletes it once that
      // closes, and waiting here could hang the start for good.
      request.onblocked = () => resolve()
    } catch {
      resolve()
    }
  })
}

/** Names of every database of this origin, or null where listing is not offered. */
export async function listDatabases(): Promise<string[] | null> {
  try {
    if (typeof indexedDB.databases !== 'function') return null
    const all = await indexedDB.databases()
    return all.map((d) => d.name ?? '').filter(Boolean)
  } catch {
    return null
  }
}
