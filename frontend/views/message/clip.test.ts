import { describe, expect, it } from 'vitest'
import { clipText } from './clip'

describe('clipText', () => {
  it.each([
    ['short', 16, 'short'],
    ['a'.repeat(16), 16, 'a'.repeat(16)],
    ['a'.repeat(17), 16, `${'a'.repeat(16)}…`],
    ['', 4, ''],
    // Emoji are one character each, never cut in half.
    ['😀😀😀😀😀', 4, '😀😀😀😀…'],
    ['😀😀😀😀', 4, '😀😀😀😀'],
  ])('%j cut to %i is %j', (text, max, expected) => {
    expect(clipText(text, max)).toBe(expected)
  })

  it('cuts a huge text to its head', () => {
    const huge = 'x'.repeat(5_000_000)
    expect(clipText(huge, 200)).toBe(`${'x'.repeat(200)}…`)
  })
})
