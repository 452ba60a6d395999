// The letter tile an avatar falls back to. The colour comes from a hash of a
// stable seed (usually the user or room id), so a person keeps one colour on
// every screen and in every session, whatever their display name.

export const AVATAR_PALETTE = [
  '#e0729a',
  '#f0a93b',
  '#46b29d',
  '#6c8cff',
  '#b07cf0',
  '#e5644e',
  '#4db6ac',
  '#ef8e54',
] as const

export interface PresenceDot {
  colour: string
  title: string
  diameter: number
}

/** The first character after a leading "@" or "#", upper-cased; "?" when there is none. */
export function avatarLetter(name: string | null | undefined): string {
  const bare = (name ?? '').replace(/^[@#]/, '')
  // By code point, so a name starting with an emoji keeps the whole emoji.
  const first = bare.codePointAt(0)
  return first === undefined ? '?' : String.fromCodePoint(first).toUpperCase()
}

export function avatarColour(seed: string): string {
  let h = 0
  // Kept unsigned: a signed 32-bit value would give negative indexes.
  for (let i = 0; i < seed.length; i++) h = (Math.imul(h, 31) + seed.charCodeAt(i)) >>> 0
  return AVATAR_PALETTE[h % AVATAR_PALETTE.length]!
}

export function presenceDot(presence: string | null | undefined, size: number): PresenceDot | null {
  const diameter = Math.max(8, Math.round(0.3 * size))
  if (presence === 'online') return { colour: '#2bac76', title: 'Online', diameter }
  if (presence === 'idle') return { colour: '#d9a23a', title: 'Away', diameter }
  return null
}

/**
 * What colours a conversation's picture: a direct message takes its
 * partner's, so the person looks the same in the list, the header and beside
 * their own messages.
 */
export function roomAvatarSeed(room: {
  id: string
  isDirect?: boolean
  dmUserId?: string | null
}): string {
  return room.isDirect && room.dmUserId ? room.dmUserId : room.id
}
