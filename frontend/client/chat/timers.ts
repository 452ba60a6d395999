// Timers of the chat store that a reset must be able to cancel.

export interface Coalesced {
  schedule(): void
  cancel(): void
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
