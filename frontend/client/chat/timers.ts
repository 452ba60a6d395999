// Timers of the chat store that a reset must be able to cancel.

export interface Coalesced {
  schedule(): void
  cancel(): void
}

export interface Eager extends Coalesced {
  /** Runs soon even inside a window (for a change the user is waiting on), then starts a new window. */
  flush(): void
}

/**
 * A one-shot timer: the first call starts it and later calls join it, so a
 * storm of events costs at most one run per window.
 */
export function coalesced(delayMs: number, run: () => void): Coalesced {
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    schedule() {
      if (timer) return
      timer = setTimeout(() => {
        timer = null
        run()
      }, delayMs)
    },
    cancel() {
      if (timer) clearTimeout(timer)
      timer = null
    },
  }
}

/**
 * Runs soon after the first call (once the current task's synchronous work
 * is done, so one batch of events costs one run) and then at most once per
 * window: a quiet room answers a single change at once, a storm still costs
 * one run per window.
 */
export function eager(windowMs: number, run: () => void): Eager {
  let timer: ReturnType<typeof setTimeout> | null = null
  let queued = false
  let again = false
  let generation = 0

  function start(): void {
    queued = true
    const mine = generation
    queueMicrotask(() => {
      if (mine !== generation) return
      queued = false
      run()
      timer = setTimeout(() => {
        timer = null
        if (!again || mine !== generation) return
        again = false
        start()
      }, windowMs)
    })
  }

  return {
    schedule() {
      if (queued) return
      if (timer) again = true
      else start()
    },
    flush() {
      if (queued) return
      if (timer) clearTimeout(timer)
      timer = null
      again = false
      start()
    },
    cancel() {
      generation++
      if (timer) clearTimeout(timer)
      timer = null
      queued = false
      again = false
    },
  }
}

export interface TimerSet {
  after(delayMs: number, run: () => void): void
  clear(): void
}

/** Timers started one by one and cancelled together. */
export function timerSet(): TimerSet {
  const timers = new Set<ReturnType<typeof setTimeout>>()
  return {
    after(delayMs, run) {
      const timer = setTimeout(() => {
        timers.delete(timer)
        run()
      }, delayMs)
      timers.add(timer)
    },
    clear() {
      for (const timer of timers) clearTimeout(timer)
      timers.clear()
    },
  }
}
