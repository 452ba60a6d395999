/** Unread counts are capped so a badge never grows wider than three glyphs. */
export function cappedCount(n: number): string {
  return n > 99 ? '99+' : String(n)
}

/** A user id without its sigil and server: "@ana:example.org" → "ana". */
export function localpart(userId: string): string {
  const bare = userId.replace(/^[@#!+]/, '')
  const colon = bare.indexOf(':')
  return colon === -1 ? bare : bare.slice(0, colon)
}

export const SECTION_LABELS: Record<string, { emoji: string; name: string }> = {
  fav: { emoji: '⭐', name: 'Favorites' },
  convo: { emoji: '💬', name: 'Conversations' },
  dm: { emoji: '✉️', name: 'Direct messages' },
}
