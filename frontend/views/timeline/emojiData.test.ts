import { describe, expect, it } from 'vitest'
import { EMOJI_CATEGORIES, emojiItem, searchEmoji } from './emojiData'

const all = EMOJI_CATEGORIES.flatMap((c) => c.items)

describe('the emoji table', () => {
  it('has its categories in order with their sizes', () => {
    expect(EMOJI_CATEGORIES.map((c) => [c.id, c.items.length])).toEqual([
      ['smileys', 118],
      ['animals', 67],
      ['food', 61],
      ['activities', 40],
      ['travel', 40],
      ['objects', 45],
      ['symbols', 51],
      ['flags', 20],
    ])
  })

  it('lists every emoji once, with lower-case keywords and no stray spaces', () => {
    expect(new Set(all.map((i) => i.e)).size).toBe(all.length)
    for (const { e, n } of all) {
      expect(e).not.toMatch(/\s/)
      expect(n).toMatch(/^\S+( \S+)*$/)
      expect(n).toBe(n.toLowerCase())
    }
  })

  it.each([
    ['😀', 'grinning face happy smile'],
    ['🤣', 'rolling floor laughing rofl lmao'],
    ['🐶', 'dog puppy'],
    ['⚽', 'soccer football ball'],
    ['❤️', 'red heart love'],
    ['🏁', 'checkered flag finish race'],
  ])('describes %s as "%s"', (e, n) => expect(emojiItem(e).n).toBe(n))

  it('titles an emoji it does not know with the emoji itself', () => {
    expect(emojiItem('🦖')).toEqual({ e: '🦖', n: '🦖' })
  })
})

describe('searchEmoji', () => {
  it.each<[string, string[]]>([
    ['', []],
    ['   ', []],
    ['puppy', ['🥺', '🐶']], // table order across categories
    ['  PUPPY ', ['🥺', '🐶']],
    ['rofl', ['🤣']],
    ['nothing like this', []],
  ])('"%s" finds %j', (query, found) => {
    expect(searchEmoji(query).map((i) => i.e)).toEqual(found)
  })

  it('matches inside words', () => {
    const found = searchEmoji('heart').map((i) => i.e)
    expect(found).toContain('💔')
    expect(found).toContain('😍')
    expect(found.indexOf('😍')).toBeLessThan(found.indexOf('💔'))
  })
})
