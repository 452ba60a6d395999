// A long list grows a slice per frame, and only while more rows are wanted.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useGrowingBudget } from './useGrowingBudget'

describe('useGrowingBudget', () => {
  let frames: FrameRequestCallback[] = []
  const runFrame = async () => {
    const due = frames
    frames = []
    for (const run of due) run(0)
    await nextTick()
  }
  beforeEach(() => {
    frames = []
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run))
    vi.stubGlobal('cancelAnimationFrame', () => undefined)
  })
  afterEach(() => vi.unstubAllGlobals())

  it('draws the whole list a slice per frame when nothing limits it', async () => {
    const scope = effectScope()
    const { budget } = scope.run(() => useGrowingBudget(() => 250, { first: 40, step: 100 }))!
    expect(budget.value).toBe(40)
    await runFrame()
    expect(budget.value).toBe(140)
    await runFrame()
    await runFrame()
    expect(budget.value).toBe(Number.POSITIVE_INFINITY)
    scope.stop()
  })

  it('grows only while more rows are wanted', async () => {
    const wanted = ref(false)
    const scope = effectScope()
    const { budget, more } = scope.run(() =>
      useGrowingBudget(() => 1000, { first: 40, step: 100, wanted: () => wanted.value }),
    )!
    await runFrame()
    expect(budget.value).toBe(40)
    expect(frames).toHaveLength(0)
    // Asked outright (a key held past the drawn end), a slice comes at once.
    more()
    expect(budget.value).toBe(140)

    wanted.value = true
    await nextTick()
    await runFrame()
    await runFrame()
    expect(budget.value).toBe(340)
    // The reader scrolled away: the frame already asked for adds nothing.
    wanted.value = false
    await runFrame()
    expect(budget.value).toBe(340)
    expect(frames).toHaveLength(0)

    wanted.value = true
    await nextTick()
    for (let i = 0; i < 10; i++) await runFrame()
    expect(budget.value).toBe(Number.POSITIVE_INFINITY)
    scope.stop()
  })
})
