// Records re-read from the client are new objects each time, even for the
// thousands that did not change; a screen holding the old ones would redraw
// every row. These keep the old object wherever the new one is the same.

/** Deep equality of plain data (what the client's records are made of). */
export function samePlain(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false
    for (let i = 0; i < a.length; i++) if (!samePlain(a[i], b[i])) return false
    return true
  }
  if (Array.isArray(b)) return false
  const ka = Object.keys(a)
  if (ka.length !== Object.keys(b).length) return false
  for (const k of ka) {
    if (!samePlain((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
      return false
  }
  return true
}

/**
 * The new list, with each record that equals the old one of its id replaced
 * by that old object; the old list itself when nothing changed at all.
 */
export function keepUnchanged<T extends { id: string }>(old: readonly T[], next: T[]): T[] {
  const before = new Map<string, T>()
  for (const record of old) before.set(record.id, record)
  let changed = old.length !== next.length
  for (let i = 0; i < next.length; i++) {
    const kept = before.get(next[i]!.id)
    if (kept && samePlain(kept, next[i])) next[i] = kept
    if (next[i] !== old[i]) changed = true
  }
  return changed ? next : (old as T[])
}
