import type { MessageDto } from '@/client/chatClient'

/** A later message from the same sender within this window shares the earlier one's header. */
export const GROUP_WINDOW_MS = 300_000

// `at` is the index of the message an item stands in front of (or starts
// with), which lets the list show a stretch of messages with their items.
export type DisplayItem =
  | { kind: 'divider'; key: string; at: number; label: string }
  | { kind: 'locked'; key: string; at: number; count: number; permanent: boolean }
  | { kind: 'newline'; key: string; at: number }
  | { kind: 'message'; key: string; at: number; message: MessageDto; showHeader: boolean }

export interface DisplayOptions {
  inThread: boolean
  newMarkerId: string | null
  /** The clock that decides what "Today" is. */
  now: number
  /** Locale of the dates on dividers; the page's own when left out. */
  locale?: string
}

// Keys carry the kind, so a divider and a message can never share one. Every
// kind except the single marker is keyed by the message it stands in front of
// (or starts with), which stays the same while older history is prepended.
const messageKey = (id: string) => `m:${id}`
const dividerKey = (id: string) => `d:${id}`
const lockedKey = (id: string) => `l:${id}`
const NEWLINE_KEY = 'new'

function isLocked(m: MessageDto): m is Extract<MessageDto, { locked: boolean }> {
  return 'locked' in m && m.locked
}

function isSystem(m: MessageDto): boolean {
  return 'system' in m && m.system === true
}

/** The calendar day in local time, comparable by equality. */
function dayOf(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`
}

/** Labels a message's local calendar day relative to `now`. */
function dayLabeller(now: number, locale?: string): (ts: number) => string {
  const today = new Date(now)
  const todayKey = dayOf(today)
  // Built from the calendar fields, so a day of 23 or 25 hours moves nothing.
  const yesterdayKey = dayOf(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1))
  const long = new Intl.DateTimeFormat(locale, { weekday: 'long', month: 'long', day: 'numeric' })
  return (ts) => {
    const date = new Date(ts)
    const key = dayOf(date)
    if (key === todayKey) return 'Today'
    if (key === yesterdayKey) return 'Yesterday'
    return long.format(date)
  }
}

/**
 * The rows of a timeline in order: day dividers, collapsed runs of messages
 * that cannot be decrypted, the marker before the first unread message, and
 * the messages, each knowing whether it opens a new sender group.
 */
export function buildDisplayItems(
  messages: readonly MessageDto[],
  options: DisplayOptions,
): DisplayItem[] {
  const label = dayLabeller(options.now, options.locale)
  const markerId = options.inThread ? null : options.newMarkerId
  const items: DisplayItem[] = []
  let day: string | null = null
  let previous: MessageDto | null = null

  for (let at = 0; at < messages.length; at++) {
    const m = messages[at]!
    const mDay = dayOf(new Date(m.ts))
    if (mDay !== day) {
      day = mDay
      items.push({ kind: 'divider', key: dividerKey(m.id), at, label: label(m.ts) })
      previous = null
    }

    if (isLocked(m)) {
      const last = items[items.length - 1]
      if (last?.kind === 'locked' && last.permanent === m.lockedPermanent) last.count++
      else
        items.push({
          kind: 'locked',
          key: lockedKey(m.id),
          at,
          count: 1,
          permanent: m.lockedPermanent,
        })
      previous = null
      continue
    }

    if (m.id === markerId) {
      items.push({ kind: 'newline', key: NEWLINE_KEY, at })
      previous = null
    }

    // A system line draws no name of its own, so nothing after it can share
    // its header: the next message always opens a group.
    const grouped =
      previous !== null &&
      !isSystem(previous) &&
      previous.sender === m.sender &&
      m.ts - previous.ts < GROUP_WINDOW_MS
    items.push({ kind: 'message', key: messageKey(m.id), at, message: m, showHeader: !grouped })
    previous = m
  }
  return items
}

/** The words of a collapsed run of undecryptable messages, without its lock icon. */
export function lockedRunText(count: number, permanent: boolean): string {
  if (permanent) {
    const subject = count === 1 ? 'An earlier message' : `${count} earlier messages`
    return `${subject} from before your key reset can't be recovered`
  }
  return `${count === 1 ? 'One earlier message is' : `${count} earlier messages are`} locked`
}
