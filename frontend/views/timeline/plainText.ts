import { test as linkifyTest } from 'linkifyjs'
import type { MemberDto, RoomDto } from '@/client/core'

export type BodyToken =
  | { kind: 'text'; text: string }
  | { kind: 'link'; text: string; href: string }
  | { kind: 'user'; text: string; id: string; me: boolean }
  | { kind: 'room'; text: string; id: string }

/** Who and what a plain message can mention, built once per conversation. */
export interface MentionLookup {
  /** Display name → the first member with it. */
  users: ReadonlyMap<string, string>
  /** Name → the first conversation (not a direct message) with it. */
  rooms: ReadonlyMap<string, string>
  ownUserId: string
}

export function mentionLookup(
  members: readonly Pick<MemberDto, 'userId' | 'displayName'>[],
  rooms: readonly Pick<RoomDto, 'id' | 'name' | 'isDirect'>[],
  ownUserId = '',
): MentionLookup {
  const users = new Map<string, string>()
  for (const m of members) if (!users.has(m.displayName)) users.set(m.displayName, m.userId)
  const named = new Map<string, string>()
  for (const r of rooms) if (!r.isDirect && !named.has(r.name)) named.set(r.name, r.id)
  return { users, rooms: named, ownUserId }
}

function sameMap(a: ReadonlyMap<string, string>, b: ReadonlyMap<string, string>): boolean {
  if (a.size !== b.size) return false
  for (const [k, v] of a) if (b.get(k) !== v) return false
  return true
}

/** Whether two lookups answer alike, so a list can keep the one its rows already have. */
export function sameMentions(a: MentionLookup, b: MentionLookup): boolean {
  return a.ownUserId === b.ownUserId && sameMap(a.users, b.users) && sameMap(a.rooms, b.rooms)
}

export const NO_MENTIONS: MentionLookup = { users: new Map(), rooms: new Map(), ownUserId: '' }

const TOKEN = /((?:https?:\/\/|www\.)[^\s<]+)|([@#][\p{L}\p{N}._\-:/]+)/giu
// Closing punctuation after an address ends the sentence, not the address.
export const URL_TRAILER = /[.,!?;:)\]}'"]+$/
// "@ann: look" and "ask #ops." end a sentence, not the name.
const MENTION_TRAILER = /[.:]+$/
const FULL_USER_ID = /^[^:\s]+:[^:\s]+\.[^:\s]+$/

function splitTrailer(match: string, trailer: RegExp): [string, string] {
  const cut = trailer.exec(match)
  return cut ? [match.slice(0, cut.index), cut[0]] : [match, '']
}

/** The address a written URL opens; null when it is not one after all. */
export function linkTarget(url: string): string | null {
  const href = /^http/i.test(url) ? url : `https://${url}`
  return /^https?:\/\//i.test(href) && linkifyTest(href, 'url') ? href : null
}

function urlToken(url: string, linkify: boolean): BodyToken {
  const href = linkify ? linkTarget(url) : null
  return href ? { kind: 'link', text: url, href } : { kind: 'text', text: url }
}

function mentionToken(name: string, lookup: MentionLookup): BodyToken {
  const rest = name.slice(1)
  if (rest === '') return { kind: 'text', text: name }
  if (name.startsWith('@')) {
    const id = lookup.users.get(rest) ?? (FULL_USER_ID.test(rest) ? name : undefined)
    if (id !== undefined) return { kind: 'user', text: name, id, me: id === lookup.ownUserId }
  } else {
    const id = lookup.rooms.get(rest)
    if (id !== undefined) return { kind: 'room', text: name, id }
  }
  return { kind: 'text', text: name }
}

/**
 * A plain message as text, links and pills, in one left-to-right scan. The
 * pieces are rendered as text nodes and attributes by the template, so the
 * sender's markup never becomes markup.
 */
export function tokenizeBody(body: string, linkify: boolean, lookup: MentionLookup): BodyToken[] {
  const tokens: BodyToken[] = []
  const push = (token: BodyToken) => {
    const last = tokens[tokens.length - 1]
    if (token.kind === 'text' && last?.kind === 'text') last.text += token.text
    else if (token.text !== '') tokens.push(token)
  }
  let at = 0
  for (const match of body.matchAll(TOKEN)) {
    push({ kind: 'text', text: body.slice(at, match.index) })
    const [core, trailer] = splitTrailer(match[0], match[1] ? URL_TRAILER : MENTION_TRAILER)
    push(match[1] ? urlToken(core, linkify) : mentionToken(core, lookup))
    push({ kind: 'text', text: trailer })
    at = match.index + match[0].length
  }
  push({ kind: 'text', text: body.slice(at) })
  return tokens
}
