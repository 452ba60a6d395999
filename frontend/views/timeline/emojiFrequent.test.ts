import { afterEach, describe, expect, it, vi } from 'vitest'
import { FREQUENT_KEY, readFrequent, rememberEmoji } from './emojiFrequent'

const many = (n: number) => Array.from({ length: n }, (_, i) => String.fromCodePoint(0x1f600 + i))

describe('the recent emoji list', () => {
  afterEach(() => vi.restoreAllMocks())

  it.each<[string, string | null, string[]]>([
    ['nothing stored', null, []],
    ['not JSON', '[👍', []],
    ['not a list', '{"0":"👍"}', []],
    ['a plain string', '"👍"', []],
    ['a list with damaged entries', '["👍", 3, null, "", "🔥"]', ['👍', '🔥']],
    ['a list with repeats', '["👍", "🔥", "👍"]', ['👍', '🔥']],
    ['a list longer than the limit', JSON.stringify(many(30)), many(24)],
  ])('reads %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(FREQUENT_KEY, stored)
    expect(readFrequent()).toEqual(expected)
  })

  it.each<[string, string[], string, string[]]>([
    ['starts a list', [], '👍', ['👍']],
    ['puts a new one first', ['👍', '🔥'], '🎉', ['🎉', '👍', '🔥']],
    ['moves a known one to the front without a copy', ['👍', '🔥', '🎉'], '🎉', ['🎉', '👍', '🔥']],
    ['drops the oldest past the limit', many(24), '👍', ['👍', ...many(23)]],
  ])('%s', (_, before, chosen, after) => {
    localStorage.setItem(FREQUENT_KEY, JSON.stringify(before))
    expect(rememberEmoji(chosen)).toEqual(after)
    expect(JSON.parse(localStorage.getItem(FREQUENT_KEY) ?? 'null')).toEqual(after)
  })

  it('replaces a damaged stored value on the next choice', () => {
    localStorage.setItem(FREQUENT_KEY, 'oops')
    rememberEmoji('🔥')
    expect(readFrequent()).toEqual(['🔥'])
  })

  it('still answers when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    expect(rememberEmoji('🔥')).toEqual(['🔥'])
    expect(readFrequent()).toEqual([])
  })
})
