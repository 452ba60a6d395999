import { describe, expect, it } from 'vitest'
import { typingText } from './typingText'

describe('typingText', () => {
  it.each([
    [[], ''],
    [['Ana'], 'Ana is typing…'],
    [['Ana', 'Ben'], 'Ana and Ben are typing…'],
    [['Ana', 'Ben', 'Cy'], 'Several people are typing…'],
  ])('%j → %s', (names, text) => {
    expect(typingText(names)).toBe(text)
  })
})
