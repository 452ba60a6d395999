// Event content comes from other people's clients: every read starts by
// checking that a value is really an object before any field is taken.

export type Content = Record<string, unknown>

export function asRecord(value: unknown): Content | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Content)
    : null
}
