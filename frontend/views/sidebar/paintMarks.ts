// Named points on the page's timeline for the start-up benchmarks: when the
// sidebar first painted conversation rows after an account began to open
// ("velmo:list-painted", after "velmo:lists-asked"; on a warm start from the
// last session's records), and when it first painted the live list after the
// first sync ("velmo:list-live").

function latest(perf: Performance, name: string): number | undefined {
  return perf.getEntriesByName(name, 'mark').at(-1)?.startTime
}

function markOnceAfter(perf: Performance, name: string, after: string): void {
  const since = latest(perf, after)
  if (since === undefined) return
  const done = latest(perf, name)
  if (done === undefined || done < since) perf.mark(name)
}

/** Call when the sidebar's drawn rows changed; marks once the frame has painted. */
export function notePaintedRows(count: number): void {
  const perf = globalThis.performance
  if (count === 0 || !perf?.getEntriesByName || typeof requestAnimationFrame === 'undefined') return
  // A task queued from the frame callback runs once that frame has painted.
  requestAnimationFrame(() =>
    setTimeout(() => {
      markOnceAfter(perf, 'velmo:list-painted', 'velmo:lists-asked')
      markOnceAfter(perf, 'velmo:list-live', 'velmo:rooms-listed')
    }, 0),
  )
}
