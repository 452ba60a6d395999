import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { eager } from './timers'

const microtasks = () => Promise.resolve()

describe('eager', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('answers one change at once, and a storm once at once and once per window after', async () => {
    const run = vi.fn()
    const timer = eager(60, run)
    timer.schedule()
    timer.schedule()
    expect(run).not.toHaveBeenCalled()
    await microtasks()
    expect(run).toHaveBeenCalledTimes(1)

    // Within the window: joined into one run at its end.
    for (let i = 0; i < 50; i++) timer.schedule()
    vi.advanceTimersByTime(59)
    await microtasks()
    expect(run).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1)
    await microtasks()
    expect(run).toHaveBeenCalledTimes(2)

    // A quiet window later, the next change is answered at once again.
    vi.advanceTimersByTime(60)
    timer.schedule()
    await microtasks()
    expect(run).toHaveBeenCalledTimes(3)
  })

  it('flushes a change the user waits on at once, even inside a window', async () => {
    const run = vi.fn()
    const timer = eager(60, run)
    timer.schedule()
    await microtasks()
    timer.schedule()
    timer.flush()
    await microtasks()
    expect(run).toHaveBeenCalledTimes(2)
    // The waiting run was taken by the flush, which opened a new window.
    vi.advanceTimersByTime(30)
    timer.schedule()
    await microtasks()
    expect(run).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(30)
    await microtasks()
    expect(run).toHaveBeenCalledTimes(3)
  })

  it('runs nothing after a cancel, queued or waiting', async () => {
    const run = vi.fn()
    const timer = eager(60, run)
    timer.schedule()
    timer.cancel()
    await microtasks()
    expect(run).not.toHaveBeenCalled()

    timer.schedule()
    await microtasks()
    timer.schedule()
    timer.cancel()
    vi.advanceTimersByTime(200)
    await microtasks()
    expect(run).toHaveBeenCalledTimes(1)
  })
})
