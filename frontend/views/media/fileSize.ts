const UNITS = ['B', 'KB', 'MB', 'GB'] as const

// Digits without grouping or exponent: a nonsense size from a message stays
// a plain (if long) number instead of "1e+21".
const WHOLE = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0, useGrouping: false })

/** A file size as people read it ("1.5 KB"); '' when the message gives none that makes sense. */
export function formatFileSize(bytes: unknown): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return ''
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024
    unit += 1
  }
  // Decided on the rounded value, so 9.96 KB reads "10 KB", not "10.0 KB".
  const oneDecimal = unit > 0 && Math.round(value * 10) < 100
  return `${oneDecimal ? value.toFixed(1) : WHOLE.format(value)} ${UNITS[unit]}`
}
