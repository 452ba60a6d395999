import { describe, expect, it } from 'vitest'
import { rowTimeLabel } from './timeLabel'

// Local wall-clock times, so the calendar-day rule holds in any zone.
const at = (y: number, mo: number, d: number, h = 12, mi = 0) =>
  new Date(y, mo - 1, d, h, mi).getTime()
const NOW = at(2025, 3, 14, 9, 30) // a Friday

describe('rowTimeLabel', () => {
  it.each<[string, number | undefined, string]>([
    ['missing', undefined, ''],
    ['zero', 0, ''],
    ['negative', -5, ''],
    ['earlier today', at(2025, 3, 14, 8, 5), '8:05 AM'],
    ['just after midnight today', at(2025, 3, 14, 0, 1), '12:01 AM'],
    ['late yesterday, under a day ago', at(2025, 3, 13, 23, 50), 'Thu'],
    ['six whole days ago', at(2025, 3, 8, 10), 'Sat'],
    ['seven whole days ago', at(2025, 3, 7, 9, 0), 'Mar 7'],
    ['ten days ago', at(2025, 3, 4), 'Mar 4'],
  ])('%s', (_, ts, expected) => {
    expect(rowTimeLabel(ts, NOW, 'en-US').replace(/\s/g, ' ')).toBe(expected)
  })
})
