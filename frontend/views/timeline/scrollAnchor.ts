import type { MessageDto } from '@/client/chatClient'

/** Closer than this to the end of the content, the reader is following the conversation. */
export const NEAR_BOTTOM_PX = 100
/** Closer than this to the top, older history is asked for. */
export const LOAD_OLDER_PX = 80

export interface ScrollMetrics {
  scrollTop: number
  scrollHeight: number
  clientHeight: number
}

export function isNearBottom(view: ScrollMetrics): boolean {
  return view.scrollHeight - view.scrollTop - view.clientHeight < NEAR_BOTTOM_PX
}

/**
 * At the very end (to within rounding): growing rows keep such a view there.
 * Anywhere above it, a change with nothing new keeps the reader's row instead.
 */
export function isAtEnd(view: ScrollMetrics): boolean {
  return view.scrollHeight - view.scrollTop - view.clientHeight < 2
}

/**
 * Where the reader stands after a scroll. Rows growing below (a picture or a
 * preview arriving) move the end away without the reader moving: only their
 * own move up, below `endTop` (where the list last put them at the end),
 * takes them off it.
 */
export function readerPlace(
  view: ScrollMetrics,
  was: { atEnd: boolean; endTop: number; atNewest: boolean },
): { stuck: boolean; atEnd: boolean } {
  const keptEnd = was.atEnd && view.scrollTop >= was.endTop - 1
  const stuck = was.atNewest && (keptEnd || isNearBottom(view))
  return { stuck, atEnd: stuck && (keptEnd || isAtEnd(view)) }
}

export function shouldLoadOlder(
  scrollTop: number,
  canLoadOlder: boolean,
  loading: boolean,
): boolean {
  return scrollTop < LOAD_OLDER_PX && canLoadOlder && !loading
}

/**
 * Where to scroll after older items were put above the visible ones, so that
 * what the reader was looking at stays where it was: the old position plus
 * the height the content gained.
 */
export function keptScrollTop(
  before: Pick<ScrollMetrics, 'scrollTop' | 'scrollHeight'>,
  scrollHeight: number,
): number {
  return Math.max(0, before.scrollTop + scrollHeight - before.scrollHeight)
}

/** The scroll position that shows the unread marker a third of the way down the view. */
export function markerScrollTop(markerTop: number, clientHeight: number): number {
  return Math.max(0, markerTop - clientHeight / 3)
}

export interface ListBefore {
  length: number
  /** The id of the last message before the change; older pages never move it. */
  lastId: string | null
  nearBottom: boolean
  /** Messages from others that arrived while the reader was scrolled up. */
  newCount: number
}

export interface ListAfter {
  newCount: number
  scrollToBottom: boolean
}

/** The messages that arrived at the end of the list since `lastId` was last. */
function arrivals(before: ListBefore, messages: readonly MessageDto[]): readonly MessageDto[] {
  if (before.lastId === null) return messages.slice(before.length)
  const at = messages.findIndex((m) => m.id === before.lastId)
  // The old last message is gone (removed as the new ones came): take the
  // growth as the new tail.
  if (at === -1) return messages.slice(before.length)
  return messages.slice(at + 1)
}

/**
 * What the list does when its messages changed: follow the end when the
 * reader was near it and something arrived there, otherwise count what others
 * wrote, and jump to the end when the reader's own message arrives. A change
 * with nothing new at the end (an older page, a reload) moves no one.
 */
export function afterListChange(before: ListBefore, messages: readonly MessageDto[]): ListAfter {
  const unchanged = { newCount: before.newCount, scrollToBottom: false }
  if (messages.length <= before.length) return unchanged
  const added = arrivals(before, messages)
  if (added.length === 0) return unchanged
  if (before.nearBottom || added.some((m) => m.isMe)) return { newCount: 0, scrollToBottom: true }
  const fromOthers = added.filter((m) => !('system' in m && m.system)).length
  return { newCount: before.newCount + fromOthers, scrollToBottom: false }
}

/** The text of the button that brings a scrolled-up reader to what is new. */
export function newMessagesLabel(count: number): string {
  return count === 1 ? '1 new message' : `${count} new messages`
}
