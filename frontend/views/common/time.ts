const HOUR = 3_600_000
const DAY = 86_400_000

function parts(ms: number): { n: number; unit: 'y' | 'd' | 'h' } {
  const d = ms / DAY
  if (d >= 365 && Number.isInteger(d / 365)) return { n: d / 365, unit: 'y' }
  if (d >= 1) return { n: Math.round(d), unit: 'd' }
  return { n: Math.max(1, Math.round(ms / HOUR)), unit: 'h' }
}

/** "2y", "3d", "5h": compact durations for badges and lists. */
export function formatDurationShort(ms: number): string {
  const { n, unit } = parts(ms)
  return `${n}${unit}`
}

const WORDS = { y: 'year', d: 'day', h: 'hour' } as const

/** "1 year", "3 days", "5 hours". */
export function formatDurationLong(ms: number): string {
  const { n, unit } = parts(ms)
  return `${n} ${WORDS[unit]}${n === 1 ? '' : 's'}`
}

// Building a formatter costs far more than using one, and every row of the
// message list shows a clock: one formatter per zone, kept.
const clocks = new Map<string, Intl.DateTimeFormat>()

/** "09:05": the time of day on the 24-hour clock, in the given or local zone. */
export function formatClock(timestamp: number, timeZone?: string): string {
  const zone = timeZone ?? ''
  let clock = clocks.get(zone)
  if (!clock) {
    clock = new Intl.DateTimeFormat('en-GB', {
      hour: '2-digit',
      minute: '2-digit',
      hour12: false,
      ...(timeZone ? { timeZone } : {}),
    })
    clocks.set(zone, clock)
  }
  return clock.format(new Date(timestamp))
}
