import type { MatrixClient, SetPresence } from 'matrix-js-sdk'

const IDLE_MS = 300_000
const ACTIVITY_THROTTLE_MS = 1000
const ACTIVITY_EVENTS = ['pointerdown', 'keydown', 'wheel', 'touchstart', 'mousemove'] as const

type Presence = 'online' | 'unavailable'

export interface PresenceTrackerOptions {
  /** The status message to send along, if any. */
  statusMessage?: () => string | undefined
  win?: Window
}

/**
 * Keeps the user's presence in step with what they are doing: online while
 * the window is in use, away after five idle minutes or when it is hidden or
 * loses focus. Sends only changes. Returns the function that stops it.
 */
export function startPresenceTracker(
  client: MatrixClient,
  options: PresenceTrackerOptions = {},
): () => void {
  const win = options.win ?? (typeof window === 'undefined' ? undefined : window)
  if (!win) return () => {}
  const doc = win.document
  let last: Presence | null = null
  let idleTimer: ReturnType<typeof setTimeout> | null = null
  let lastActivity = 0

  function set(presence: Presence): void {
    if (presence === last) return
    last = presence
    void client.setSyncPresence(presence as SetPresence).catch(() => undefined)
    const status = options.statusMessage?.()
    client.setPresence({ presence, ...(status ? { status_msg: status } : {}) }).catch(() => {
      // Forget it so the next change tries again.
      if (last === presence) last = null
    })
  }

  function activity(): void {
    if (doc.visibilityState !== 'visible' || !doc.hasFocus()) return
    set('online')
    if (idleTimer) clearTimeout(idleTimer)
    idleTimer = setTimeout(() => set('unavailable'), IDLE_MS)
  }

  function throttledActivity(): void {
    const now = Date.now()
    if (now - lastActivity < ACTIVITY_THROTTLE_MS) return
    lastActivity = now
    activity()
  }

  const onBlur = () => set('unavailable')
  const onVisibility = () => (doc.visibilityState === 'hidden' ? set('unavailable') : activity())

  for (const type of ACTIVITY_EVENTS)
    win.addEventListener(type, throttledActivity, { passive: true })
  win.addEventListener('focus', activity)
  win.addEventListener('blur', onBlur)
  doc.addEventListener('visibilitychange', onVisibility)
  onVisibility()

  return () => {
    if (idleTimer) clearTimeout(idleTimer)
    for (const type of ACTIVITY_EVENTS) win.removeEventListener(type, throttledActivity)
    win.removeEventListener('focus', activity)
    win.removeEventListener('blur', onBlur)
    doc.removeEventListener('visibilitychange', onVisibility)
  }
}
