import { onScopeDispose } from 'vue'

export interface UseLongPressOptions {
  /** How long the finger must rest, in ms (default 450). */
  delay?: number
  /** Movement in px still counted as resting, for shaky fingers (default 10). */
  slop?: number
}

export interface LongPressHandlers {
  touchstart: (e: TouchEvent) => void
  touchmove: (e: TouchEvent) => void
  touchend: () => void
  touchcancel: () => void
  contextmenu: (e: Event) => void
}

export interface UseLongPressReturn {
  /** Listeners for one element (bind with v-on); `action` runs on a long press. */
  bind: (action: () => void) => LongPressHandlers
  /** For the element's click handler: true when the click ends a long press and must be ignored. */
  swallowClick: () => boolean
}

/**
 * Touch-and-hold for phone lists. One instance can serve many elements, as a
 * finger holds one at a time.
 */
export function useLongPress(options: UseLongPressOptions = {}): UseLongPressReturn {
  const { delay = 450, slop = 10 } = options
  let timer: ReturnType<typeof setTimeout> | null = null
  let origin: { x: number; y: number } | null = null
  // Set when a press fired; the click the browser sends on lifting is eaten.
  let fired = false
  let expiry: ReturnType<typeof setTimeout> | null = null

  function abort(): void {
    if (timer) clearTimeout(timer)
    timer = null
    origin = null
  }

  function start(e: TouchEvent, action: () => void): void {
    abort()
    fired = false
    const t = e.touches?.[0]
    origin = t ? { x: t.clientX, y: t.clientY } : null
    timer = setTimeout(() => {
      timer = null
      fired = true
      navigator.vibrate?.(8)
      action()
    }, delay)
  }

  function move(e: TouchEvent): void {
    const t = e.touches?.[0]
    if (!timer || !origin || !t) return abort()
    if (Math.hypot(t.clientX - origin.x, t.clientY - origin.y) > slop) abort()
  }

  function lift(): void {
    abort()
    // A press that fired may end without a click (the browser can skip it);
    // a mouse click much later must not be eaten in its place.
    if (fired) {
      if (expiry) clearTimeout(expiry)
      expiry = setTimeout(() => (fired = false), 800)
    }
  }

  function swallowClick(): boolean {
    const eat = fired
    fired = false
    return eat
  }

  onScopeDispose(() => {
    abort()
    if (expiry) clearTimeout(expiry)
  })

  return {
    bind: (action) => ({
      touchstart: (e) => start(e, action),
      touchmove: move,
      touchend: lift,
      touchcancel: lift,
      contextmenu: (e) => e.preventDefault(),
    }),
    swallowClick,
  }
}
