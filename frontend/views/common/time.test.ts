import { describe, expect, it } from 'vitest'
import { formatClock, formatDurationLong, formatDurationShort } from './time'

const H = 3_600_000
const D = 24 * H

describe('durations', () => {
  it.each([
    [365 * D, '1y', '1 year'],
    [730 * D, '2y', '2 years'],
    [366 * D, '366d', '366 days'],
    [400 * D, '400d', '400 days'],
    [1 * D, '1d', '1 day'],
    [1.6 * D, '2d', '2 days'],
    [7 * D, '7d', '7 days'],
    [5 * H, '5h', '5 hours'],
    [1 * H, '1h', '1 hour'],
    [10 * 60_000, '1h', '1 hour'],
    [0, '1h', '1 hour'],
    [23.6 * H, '24h', '24 hours'],
  ])('%d ms → %s / %s', (ms, short, long) => {
    expect(formatDurationShort(ms)).toBe(short)
    expect(formatDurationLong(ms)).toBe(long)
  })
})

describe('formatClock', () => {
  it.each([
    [Date.UTC(2026, 0, 5, 9, 5), 'UTC', '09:05'],
    [Date.UTC(2026, 0, 5, 23, 59), 'UTC', '23:59'],
    [Date.UTC(2026, 6, 1, 12, 0), 'Europe/Berlin', '14:00'],
    [Date.UTC(2026, 0, 1, 0, 30), 'America/New_York', '19:30'],
  ])('%d in %s → %s', (ts, zone, expected) => {
    expect(formatClock(ts, zone)).toBe(expected)
  })
})
