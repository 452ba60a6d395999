import type { MemberDto, RoomDto } from '@/client/chatClient'

export interface SuggestionItem {
  id: string
  label: string
  avatarUrl?: string
}

export type SuggestionKind = '@' | '#'

const LIMIT = 8

const contains = (value: string, query: string) => value.toLowerCase().includes(query)

/** Members whose name or id holds the query, in the members' own order, never the user. */
export function peopleMatching(
  query: string,
  members: readonly MemberDto[],
  myUserId: string | undefined,
): SuggestionItem[] {
  const q = query.toLowerCase()
  return members
    .filter((m) => m.userId !== myUserId && (contains(m.displayName, q) || contains(m.userId, q)))
    .slice(0, LIMIT)
    .map((m) => ({ id: m.userId, label: m.displayName, avatarUrl: m.avatarUrl }))
}

/** Listed conversations whose name holds the query. */
export function conversationsMatching(query: string, rooms: readonly RoomDto[]): SuggestionItem[] {
  const q = query.toLowerCase()
  return rooms
    .filter((r) => contains(r.name, q))
    .slice(0, LIMIT)
    .map((r) => ({ id: r.id, label: r.name, avatarUrl: r.avatarUrl }))
}
