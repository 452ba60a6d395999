// The start-up benchmarks time the sidebar from these marks; a start whose
// complete list changed no drawn row must still get its "live" mark.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { notePaintedRows, watchCompleteList } from './paintMarks'

const marked = (name: string) => performance.getEntriesByName(name, 'mark').length

describe('sidebar paint marks', () => {
  let stop: () => void = () => undefined
  beforeEach(() => {
    performance.clearMarks()
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => setTimeout(run, 0))
  })
  afterEach(() => {
    stop()
    notePaintedRows(0)
    vi.unstubAllGlobals()
  })

  it.each([
    { rows: 12, live: 1 },
    { rows: 0, live: 0 },
  ])(
    'marks the live list after a complete list that changed no row ($rows rows drawn)',
    async ({ rows, live }) => {
      stop = watchCompleteList()
      performance.mark('velmo:lists-asked')
      notePaintedRows(rows)
      await vi.waitFor(() => expect(marked('velmo:list-painted')).toBe(rows > 0 ? 1 : 0))
      performance.mark('velmo:rooms-listed')
      await new Promise((resolve) => setTimeout(resolve, 20))
      expect(marked('velmo:list-live')).toBe(live)
    },
  )

  it('marks each only once per start', async () => {
    stop = watchCompleteList()
    performance.mark('velmo:rooms-listed')
    notePaintedRows(3)
    notePaintedRows(4)
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(marked('velmo:list-live')).toBe(1)
  })
})
