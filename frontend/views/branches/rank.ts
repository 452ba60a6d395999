// How the tree skins order and label branches (spaces).

export interface SpaceSignal {
  name: string
  pendingInvite: boolean
  mentions: number
  unread: boolean
}

/** At most this many branches are listed until the user asks for all of them. */
export const VISIBLE_BRANCHES = 10

/** An invite waits on the user most, then mentions, then anything unread. */
export function spaceRank(s: SpaceSignal): number {
  if (s.pendingInvite) return 3
  if (s.mentions > 0) return 2
  if (s.unread) return 1
  return 0
}

/**
 * Highest rank first; within a rank, the order given. The store lists spaces
 * by name in the locale's collation, and the sort is stable, so equals stay
 * in that order. Comparing names again here would open the locale's collator,
 * which costs tens of milliseconds the first time, on the way to a start's
 * first paint of the sidebar.
 */
export function rankSpaces<T extends SpaceSignal>(spaces: readonly T[]): T[] {
  return [...spaces].sort((a, b) => spaceRank(b) - spaceRank(a))
}

/** Lively branches are drawn in bold: something there wants the user, or it is open. */
export function isLively(s: SpaceSignal, selected: boolean): boolean {
  return selected || spaceRank(s) > 0
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`

/** "4 conversations · 12 members"; the member part only when the server reported one. */
export function spaceSummary(conversations: number, members?: number): string {
  const head = plural(conversations, 'conversation')
  return members === undefined ? head : `${head} · ${plural(members, 'member')}`
}

/** The line under a branch the user has not joined: "You're in 2 of its 5 channels". */
export function ghostLine(joined: number, childCount?: number): string {
  const of = childCount === undefined ? '' : ` of its ${childCount}`
  const word = (childCount ?? joined) === 1 ? 'channel' : 'channels'
  return `You're in ${joined}${of} ${word}`
}
