import { describe, expect, it } from 'vitest'
import { formatFileSize } from './fileSize'

describe('formatFileSize', () => {
  it.each([
    [undefined, ''],
    [null, ''],
    ['1024', ''],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    [-5, ''],
    [0, ''],
    [1, '1 B'],
    [500, '500 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10_188, '9.9 KB'],
    // 9.96 KB rounds to ten, which takes no decimal.
    [10_199, '10 KB'],
    [20_480, '20 KB'],
    [1024 ** 2 * 3.25, '3.3 MB'],
    [1024 ** 2 * 700, '700 MB'],
    [1024 ** 3 * 2, '2.0 GB'],
    [5e15, '4656613 GB'],
  ])('%s → %j', (bytes, shown) => {
    expect(formatFileSize(bytes)).toBe(shown)
  })

  it('keeps absurd sizes a plain number of gigabytes', () => {
    expect(formatFileSize(Number.MAX_VALUE)).toMatch(/^\d{290,} GB$/)
  })
})
