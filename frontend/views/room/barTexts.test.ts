import { describe, expect, it } from 'vitest'
import { pinnedText, threadsText } from './barTexts'

describe('the bars above the messages', () => {
  it.each([
    [1, '1 pinned message', 'A thread has new replies'],
    [2, '2 pinned messages', '2 threads have new replies'],
    [11, '11 pinned messages', '11 threads have new replies'],
  ])('%d: "%s" and "%s"', (n, pinned, threads) => {
    expect(pinnedText(n)).toBe(pinned)
    expect(threadsText(n)).toBe(threads)
  })
})
