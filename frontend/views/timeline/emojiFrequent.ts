import { readStored, writeStored } from '@/app/safeStorage'

export const FREQUENT_KEY = 'velmo.emojiFrequent'
export const FREQUENT_LIMIT = 24

/**
 * Keeps the usable part of a stored list: its distinct non-empty texts, at
 * most the limit. Anything but a list counts as nothing stored.
 */
function emojiList(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null
  const texts = value.filter((x): x is string => typeof x === 'string' && x !== '')
  return [...new Set(texts)].slice(0, FREQUENT_LIMIT)
}

/** The emoji chosen lately, most recent first. */
export function readFrequent(): string[] {
  return readStored(FREQUENT_KEY, emojiList, [])
}

/**
 * Puts `emoji` at the front of the recent list and stores it; returns the new
 * list. Storage that refuses the write only loses the remembering.
 */
export function rememberEmoji(emoji: string): string[] {
  const next = [emoji, ...readFrequent().filter((e) => e !== emoji)].slice(0, FREQUENT_LIMIT)
  writeStored(FREQUENT_KEY, next)
  return next
}
