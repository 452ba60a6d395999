/**
 * On touch devices, keeps the on-screen keyboard from covering the bottom bars
 * by exposing its height as --kb-inset. Returns the function that stops it.
 */
export function startKeyboardInset(win: Window = window): () => void {
  const root = win.document.documentElement
  const coarse =
    typeof win.matchMedia === 'function'
      ? win.matchMedia('(pointer: coarse)').matches
      : 'ontouchstart' in win
  const viewport = win.visualViewport
  if (!coarse || !viewport) {
    root.style.setProperty('--kb-inset', '0px')
    return () => {}
  }
  let frame = 0
  let last = 0
  const measure = () => {
    frame = 0
    const inset = Math.max(0, Math.round(win.innerHeight - viewport.height - viewport.offsetTop))
    root.style.setProperty('--kb-inset', `${inset}px`)
    if (last === 0 && inset > 0 && win.scrollY > 0) win.scrollTo(0, 0)
    last = inset
  }
  const schedule = () => {
    if (!frame) frame = win.requestAnimationFrame(measure)
  }
  viewport.addEventListener('resize', schedule)
  viewport.addEventListener('scroll', schedule)
  win.addEventListener('orientationchange', schedule)
  measure()
  return () => {
    if (frame) win.cancelAnimationFrame(frame)
    viewport.removeEventListener('resize', schedule)
    viewport.removeEventListener('scroll', schedule)
    win.removeEventListener('orientationchange', schedule)
  }
}
