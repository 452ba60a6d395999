const DAY = 86_400_000

/**
 * When a row last had activity: the time today, the weekday within the last
 * week, else the date. Empty for a room with no known activity.
 */
export function rowTimeLabel(ts: number | undefined, now: number, locale?: string): string {
  if (!ts || ts <= 0) return ''
  const then = new Date(ts)
  if (then.toDateString() === new Date(now).toDateString()) {
    return then.toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' })
  }
  if (Math.floor((now - ts) / DAY) < 7) {
    return then.toLocaleDateString(locale, { weekday: 'short' })
  }
  return then.toLocaleDateString(locale, { day: 'numeric', month: 'short' })
}
