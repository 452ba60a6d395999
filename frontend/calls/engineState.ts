// The engine's own state of the current call: the media connection, the
// Matrix session under it, and everything that must be undone when the call
// ends. Shared by the engine's files; the store holds what is shown.
import type { Room } from 'livekit-client'
import type { MatrixRtcKeyProvider } from './keyProvider'
import type * as sig from './signalling'

export const engine = {
  room: null as Room | null,
  callId: null as string | null,
  membershipRoom: null as string | null,
  session: null as sig.RtcSessionView | null,
  keyProvider: null as MatrixRtcKeyProvider | null,
  worker: null as Worker | null,
  declined: new Set<string>(),
  hungUpAt: new Map<string, number>(),
  speaker: false,
  /** Raised by every join and hang-up; async steps compare it to know they still count. */
  attempt: 0,
  timers: new Set<ReturnType<typeof setTimeout>>(),
  aloneTimer: null as ReturnType<typeof setTimeout> | null,
  rescueTimer: null as ReturnType<typeof setTimeout> | null,
  statsTimer: null as ReturnType<typeof setInterval> | null,
  cleanups: [] as (() => void)[],
  wakeLock: null as { release(): Promise<void> } | null,
}

export function later(ms: number, run: () => void): ReturnType<typeof setTimeout> {
  const t = setTimeout(() => {
    engine.timers.delete(t)
    run()
  }, ms)
  engine.timers.add(t)
  return t
}

export function cancel(t: ReturnType<typeof setTimeout> | null): void {
  if (t === null) return
  clearTimeout(t)
  engine.timers.delete(t)
}
