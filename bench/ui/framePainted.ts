// The page-side clock of the browser benchmarks: when a frame showing
// something has been painted.

export interface FramePaintedWindow {
  /** Resolves with the end of the first painted frame in which `shows()` holds. */
  __framePainted(shows: () => boolean): Promise<number>
}

/** Installed before the app's scripts (it runs in the page, so it stands alone). */
export function installFramePainted(): void {
  // A message posted from a frame's callback is delivered once that frame's
  // layout and paint are done.
  ;(window as unknown as FramePaintedWindow).__framePainted = (shows) =>
    new Promise((resolve) => {
      const frame = () => {
        if (!shows()) {
          requestAnimationFrame(frame)
          return
        }
        const channel = new MessageChannel()
        channel.port1.onmessage = () => resolve(performance.now())
        channel.port2.postMessage(null)
      }
      requestAnimationFrame(frame)
    })
}
