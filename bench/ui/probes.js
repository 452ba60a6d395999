// Installed by the UI bench before the app's own scripts on every page load.
// It notes, against the page's clock, when the sidebar first paints the
// complete room list, every long task, and when the conversation pane paints
// a room after a click; the bench reads window.__uiBench.
//
// "Painted" is approximated as the end of the first frame that shows a
// change: a requestAnimationFrame callback runs just before the browser
// renders its frame, and a message posted from it on a MessageChannel is
// delivered as the next task, once that frame's style, layout and paint are
// done (a setTimeout would be clamped and queued behind the app's timers).
// It leaves out the compositor's last step to the screen, so a figure reads
// a little early; with no GPU in headless Chromium that step is short.
// Frame timing in the page also means a figure is known to within a frame.
;(() => {
  const SIDEBAR_ROW = '[data-testid="sidebar"] [data-room-id]'
  const bench = {
    listedAt: null,
    sidebarPaintedAt: null,
    longTasks: [],
    lastClickAt: null,
    room: null,
  }
  window.__uiBench = bench

  // Calls back with the time at which the first frame in which `shows()`
  // holds has been painted.
  const whenPainted = (shows, done) => {
    const frame = () => {
      if (!shows()) {
        requestAnimationFrame(frame)
        return
      }
      const channel = new MessageChannel()
      channel.port1.onmessage = () => done(performance.now())
      channel.port2.postMessage(null)
    }
    requestAnimationFrame(frame)
  }

  // The list is complete from the store's mark on; the first frame after it
  // that holds rows shows it (Vue writes the DOM in the same task as the mark).
  whenPainted(
    () => {
      const mark = performance.getEntriesByName('velmo:rooms-listed', 'mark')[0]
      return Boolean(mark && document.querySelector(SIDEBAR_ROW))
    },
    (at) => {
      bench.listedAt = performance.getEntriesByName('velmo:rooms-listed', 'mark')[0].startTime
      bench.sidebarPaintedAt = at
    },
  )

  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      bench.longTasks.push({ at: entry.startTime, ms: entry.duration })
  }).observe({ type: 'longtask', buffered: true })

  // The input event's own time stamp: when the browser took the click in,
  // before any of the app's handlers ran.
  addEventListener('click', (event) => (bench.lastClickAt = event.timeStamp), { capture: true })

  // Before a click on a room's row: `bench.room` settles with the times of
  // the click and of the first frame whose conversation pane greets that room.
  bench.expectRoom = (name) => {
    bench.lastClickAt = null
    bench.room = new Promise((resolve) => {
      whenPainted(
        () => {
          const heading = document.querySelector(
            '[data-testid="main"] [data-testid="room-welcome"] :is(h1, h2, h3)',
          )
          // Channels are greeted as "#name", people by their name.
          const shown = heading?.textContent.trim().replace(/^#/, '')
          return bench.lastClickAt !== null && shown === name
        },
        (at) => resolve({ clickAt: bench.lastClickAt, paintedAt: at }),
      )
    })
  }
})()
