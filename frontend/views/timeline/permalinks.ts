import { PERMALINK_BASE } from '@/app/config'

// Other clients always link through the public service, whatever our own
// build setting says, so both are recognised.
const PUBLIC_PERMALINK_BASE = 'https://matrix.to'

export type PillKind = 'user' | 'room'

export interface PermalinkTarget {
  kind: PillKind
  /** A user id, a room alias or a room id; checked against the grammar below. */
  id: string
  /** The link points at one event of the room rather than at the room itself. */
  event: boolean
}

// The grammar is narrower than the protocol's historical one on purpose: an
// identifier ends up in attributes and in the text of a pill, so quotes,
// angle brackets, ampersands and control characters are never accepted.
const SERVER = String.raw`(?:[A-Za-z0-9.\-]{1,255}|\[[0-9A-Fa-f:.]{2,45}\])(?::\d{1,5})?`
const USER_ID = new RegExp(String.raw`^@[!#$%()*+,\-./0-9;=?A-Z\[\]^_a-z{|}~]{1,255}:${SERVER}$`)
const ROOM_ALIAS = new RegExp(String.raw`^#[^\s:<>"'&\\\u0000-\u001f\u007f]{1,255}:${SERVER}$`, 'u')
// Newer room versions drop the server part of room ids.
const ROOM_ID = new RegExp(String.raw`^![A-Za-z0-9._~+=\-]{1,255}(?::${SERVER})?$`)
const MAX_ID_LENGTH = 255

export function isUserId(value: string): boolean {
  return value.length <= MAX_ID_LENGTH && USER_ID.test(value)
}

export function isRoomIdentifier(value: string): boolean {
  return value.length <= MAX_ID_LENGTH && (ROOM_ALIAS.test(value) || ROOM_ID.test(value))
}

function bases(): string[] {
  const configured = PERMALINK_BASE.replace(/\/+$/, '').toLowerCase()
  return configured === PUBLIC_PERMALINK_BASE ? [configured] : [configured, PUBLIC_PERMALINK_BASE]
}

function decoded(segment: string): string | null {
  try {
    return decodeURIComponent(segment)
  } catch {
    return null
  }
}

function targetOf(id: string | null, event: boolean): PermalinkTarget | null {
  if (id === null) return null
  if (id.startsWith('@')) return isUserId(id) ? { kind: 'user', id, event } : null
  if (id.startsWith('!') || id.startsWith('#'))
    return isRoomIdentifier(id) ? { kind: 'room', id, event } : null
  return null
}

function fromServiceLink(href: string): PermalinkTarget | null {
  const lower = href.toLowerCase()
  const base = bases().find((b) => lower.startsWith(`${b}/#/`))
  if (base === undefined) return null
  const [path = ''] = href.slice(base.length + 3).split('?')
  // Split before decoding: an encoded "/" belongs to the identifier.
  const [identifier = '', ...rest] = path.split('/')
  return targetOf(
    decoded(identifier),
    rest.some((part) => part !== ''),
  )
}

// The protocol's own URI scheme: matrix:u/alice:example.org,
// matrix:r/ops:example.org, matrix:roomid/abc:example.org/e/$event.
const MATRIX_URI = /^matrix:(u|r|roomid)\/([^/?#]+)(\/[^?#]*)?/i
const SIGIL: Record<string, string> = { u: '@', r: '#', roomid: '!' }

function fromMatrixUri(href: string): PermalinkTarget | null {
  const match = MATRIX_URI.exec(href)
  if (!match) return null
  const [, kind = '', segment = '', tail = ''] = match
  const sigil = SIGIL[kind.toLowerCase()]
  const id = decoded(segment)
  return targetOf(sigil === undefined || id === null ? null : sigil + id, tail !== '')
}

/** Where a link points inside Matrix, or null for any other address. */
export function parsePermalink(href: string): PermalinkTarget | null {
  const trimmed = href.trim()
  return fromServiceLink(trimmed) ?? fromMatrixUri(trimmed)
}

/** The link a pill carries, rebuilt from the checked identifier only. */
export function permalinkTo(id: string): string {
  return `${PERMALINK_BASE.replace(/\/+$/, '')}/#/${encodeURIComponent(id)}`
}
