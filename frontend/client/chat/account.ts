// Who the chat store is signed in as, shared by the slices that need to know.
import { timerSet, type TimerSet } from './timers'

export interface AccountScope {
  /** The signed-in user, from a start to the next reset. */
  userId: string | null
  /**
   * Raised by every reset. Work that waits on the server notes it first and
   * drops its answer if it changed: that answer belongs to another account.
   */
  epoch: number
  /** Follow-up reads scheduled for this account; a reset cancels them. */
  readonly timers: TimerSet
}

export function accountScope(): AccountScope {
  return { userId: null, epoch: 0, timers: timerSet() }
}
