// A task queued from a frame callback runs once that frame has painted: the
// one way a page can tell that what it just drew is on screen.

/** Runs `then` once the next frame has painted. */
export function whenPainted(then: () => void): void {
  requestAnimationFrame(() => setTimeout(then, 0))
}

/** Resolves once the next frame has painted. */
export function afterNextPaint(): Promise<void> {
  return new Promise<void>((resolve) => whenPainted(resolve))
}
