/** Near the top the header always shows, so it is there when the user gets back. */
export const REVEAL_ABOVE_PX = 140
/** How far the user must scroll down in one go before the header gives way. */
export const HIDE_AFTER_PX = 48

export interface ChromeScroll {
  hidden: boolean
  offset: number
  /** Distance scrolled since the last change of direction. */
  run: number
  direction: -1 | 0 | 1
}

export const CHROME_START: ChromeScroll = { hidden: false, offset: 0, run: 0, direction: 0 }

/**
 * One scroll event: the header hides after a determined downward scroll and
 * comes back near the top. Small back-and-forth movements restart the count,
 * so reading a long list does not make it flicker.
 */
export function chromeAfterScroll(state: ChromeScroll, offset: number): ChromeScroll {
  if (offset < REVEAL_ABOVE_PX) return { ...CHROME_START, offset }
  const delta = offset - state.offset
  if (delta === 0) return state
  const direction = delta > 0 ? 1 : -1
  const run = direction === state.direction ? state.run + Math.abs(delta) : Math.abs(delta)
  const hidden = state.hidden || (direction === 1 && run > HIDE_AFTER_PX)
  return { hidden, offset, run, direction }
}
