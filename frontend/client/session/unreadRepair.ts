import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk'
import type { Removal } from '../core'
import { clearStuckUnread } from '../rooms'

/** No sooner than this after the first sync is prepared. */
export const UNREAD_REPAIR_DELAY_MS = 5000

/**
 * Schedules the repair of unread counts stuck on the server. Its probe is a
 * sync without a token, which costs a large account's server several seconds:
 * it waits until the first sync has come back from the server after the one
 * that was prepared (on a warm start that is the catch-up after the saved
 * state, which the user is waiting for), and at least the delay. The removal
 * cancels it, or aborts it in flight: the client stopped or another account
 * took over, and nothing it finds belongs there any more.
 */
export function scheduleUnreadRepair(
  client: MatrixClient,
  onCleared: (roomIds: string[]) => void,
  delayMs = UNREAD_REPAIR_DELAY_MS,
): Removal {
  const controller = new AbortController()
  let waited = false
  let synced = false

  const run = () => {
    if (!waited || !synced || controller.signal.aborted) return
    void clearStuckUnread(controller.signal).then(({ cleared }) => {
      if (cleared.length > 0 && !controller.signal.aborted) onCleared(cleared)
    })
  }
  const onSync = (syncState: SyncState) => {
    if (syncState !== SyncState.Syncing) return
    client.off(ClientEvent.Sync, onSync)
    synced = true
    run()
  }
  client.on(ClientEvent.Sync, onSync)
  const timer = setTimeout(() => {
    waited = true
    run()
  }, delayMs)

  return () => {
    controller.abort()
    clearTimeout(timer)
    client.off(ClientEvent.Sync, onSync)
  }
}
