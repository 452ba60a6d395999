// Named points on the page's timeline for the start-up benchmarks: when the
// sidebar first painted conversation rows after an account began to open
// ("velmo:list-painted", after "velmo:lists-asked"; on a warm start from the
// last session's records), and when it first painted the live list after the
// first sync ("velmo:list-live").
import { whenPainted } from '@/app/afterPaint'

function latest(perf: Performance, name: string): number | undefined {
  return perf.getEntriesByName(name, 'mark').at(-1)?.startTime
}

function markOnceAfter(perf: Performance, name: string, after: string): void {
  const since = latest(perf, after)
  if (since === undefined) return
  const done = latest(perf, name)
  if (done === undefined || done < since) perf.mark(name)
}

// Rows the sidebar last drew, so a complete list that changed none of them
// can still be marked once painted.
let drawnRows = 0

function markAfterPaint(perf: Performance): void {
  whenPainted(() => {
    markOnceAfter(perf, 'velmo:list-painted', 'velmo:lists-asked')
    markOnceAfter(perf, 'velmo:list-live', 'velmo:rooms-listed')
  })
}

/** Call when the sidebar's drawn rows changed; marks once the frame has painted. */
export function notePaintedRows(count: number): void {
  drawnRows = count
  const perf = globalThis.performance
  if (count === 0 || !perf?.getEntriesByName || typeof requestAnimationFrame === 'undefined') return
  markAfterPaint(perf)
}

/**
 * The first complete list often holds the very rooms already drawn (a client
 * that listed them all while its first sync was processed): no row changes,
 * yet the live list is on screen from the next paint. Returns the stop.
 */
export function watchCompleteList(): () => void {
  const perf = globalThis.performance
  if (typeof PerformanceObserver === 'undefined' || typeof requestAnimationFrame === 'undefined') {
    return () => undefined
  }
  const observer = new PerformanceObserver((entries) => {
    if (drawnRows > 0 && entries.getEntriesByName('velmo:rooms-listed').length > 0) {
      markAfterPaint(perf)
    }
  })
  observer.observe({ type: 'mark' })
  return () => observer.disconnect()
}
