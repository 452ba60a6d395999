import { describe, expect, it } from 'vitest'
import { CHROME_START, chromeAfterScroll } from './chromeCollapse'

const run = (offsets: number[]) => offsets.reduce(chromeAfterScroll, CHROME_START).hidden

describe('chromeAfterScroll', () => {
  // Each case starts just above the line where the header is always shown.
  it.each<[string, number[], boolean]>([
    ['stays while above 140 px, however far it moved', [0, 60, 139], false],
    ['hides after more than 48 px down past 140 px', [139, 160, 188], true],
    ['exactly 48 px down is not enough', [139, 187], false],
    ['a reversal restarts the count', [139, 180, 170, 210], false],
    ['and the new run then hides it', [139, 180, 170, 219], true],
    ['one long fling from the top hides it at once', [0, 400], true],
    ['scrolling up deep in the list keeps it hidden', [139, 300, 250, 200], true],
    ['coming back above 140 px shows it again', [139, 300, 139], false],
    ['and the count starts afresh from there', [139, 300, 139, 160, 180], false],
    ['an unchanged offset changes nothing', [139, 188, 188], true],
  ])('%s', (_, offsets, hidden) => {
    expect(run(offsets)).toBe(hidden)
  })
})
