import { describe, expect, it } from 'vitest'
// The package itself: the build puts ours in its place, the tests do not.
import original from 'unhomoglyph'
import table from 'unhomoglyph/data.json'
import unhomoglyph from './unhomoglyph'

const keys = Object.keys(table)

describe('the look-alike table read per character', () => {
  it.each([
    ['an empty name', ''],
    ['a plain name, given back as it is', 'Room 12'],
    ['ASCII look-alikes', 'I|1 l0O m`"%'],
    ['accents and letters outside the BMP', 'héllo 𝐀𝐁 😀 Ⅰ'],
    ['lone surrogates, high and low', 'a\ud835 b\udc00 \udc00\ud835'],
    ['a pair split by the end of the text', 'x\ud835'],
    ['every key of the table, in a row', keys.join('')],
    ['every key of the table, between plain letters', keys.join('a')],
  ])('gives what the package gives for %s', (_, text) => {
    expect(unhomoglyph(text)).toBe(original(text))
  })

  it('gives what the package gives for mixed random text', () => {
    // A fixed seed: a failure can be replayed.
    let seed = 42
    const next = (n: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n
    for (let i = 0; i < 2000; i++) {
      let text = ''
      for (let j = 0; j < 12; j++) {
        const pick = next(10)
        text +=
          pick < 3
            ? keys[next(keys.length)]
            : pick < 5
              ? String.fromCharCode(0xd800 + next(0x800))
              : String.fromCodePoint(next(0x1ffff))
      }
      expect(unhomoglyph(text)).toBe(original(text))
    }
  })
})
