import type { DisplayItem } from './displayItems'

// A long history is not put on the page whole: the list shows a stretch of
// at most WINDOW_MESSAGES messages and moves it as the reader nears either
// end, so the page's size stays the same however far back they scroll.

export const WINDOW_MESSAGES = 150
/** How far the stretch moves at a time; well under its size, so the reader's rows stay on the page. */
export const WINDOW_STEP = 25

/** Message indices [start, end). */
export interface MessageRange {
  start: number
  end: number
}

/** The last messages, where a conversation opens and new ones arrive. */
export function tailRange(length: number, size = WINDOW_MESSAGES): MessageRange {
  return { start: Math.max(0, length - size), end: length }
}

/** A full stretch starting at `start`, moved back from the end when it would run short. */
export function rangeFrom(start: number, length: number, size = WINDOW_MESSAGES): MessageRange {
  const first = Math.max(0, Math.min(start, length - size))
  return { start: first, end: Math.min(length, first + size) }
}

/** Whether the stretch reaches the newest message. */
export function reachesEnd(range: MessageRange, length: number): boolean {
  return range.end >= length
}

/**
 * The items of the messages in the range. The first message shown opens its
 * group whatever came before it, since that earlier message is not on the page.
 */
export function itemsInRange(items: readonly DisplayItem[], range: MessageRange): DisplayItem[] {
  const shown: DisplayItem[] = []
  for (const item of items) {
    if (item.at < range.start) continue
    if (item.at >= range.end) break
    shown.push(item)
  }
  const firstMessage = shown.find((item) => item.kind === 'message')
  if (firstMessage?.kind === 'message' && !firstMessage.showHeader) {
    shown[shown.indexOf(firstMessage)] = { ...firstMessage, showHeader: true }
  }
  return shown
}
