import { ClientEvent, SyncState, type SyncStateData, type MatrixClient } from 'matrix-js-sdk'
import type { Removal } from '../core'

/**
 * Watches a start that resumes from a saved sync for the server refusing the
 * saved position (a damaged store, or a server restored from a backup): the
 * client would retry it for ever, never getting past the last session's
 * state. Until the first sync of the start has come back, a 400 on /sync is
 * that refusal, and `onRefused` runs once: the caller drops the saved sync
 * and starts again from a full sync. The removal stops the watch.
 */
export function watchRefusedSyncPosition(client: MatrixClient, onRefused: () => void): Removal {
  const stop = (): void => {
    client.off(ClientEvent.Sync, onSync)
  }
  function onSync(syncState: SyncState, _prev: SyncState | null, data?: SyncStateData): void {
    if (syncState === SyncState.Syncing) return stop()
    if (syncState !== SyncState.Reconnecting && syncState !== SyncState.Error) return
    if ((data?.error as { httpStatus?: number } | undefined)?.httpStatus !== 400) return
    stop()
    onRefused()
  }
  client.on(ClientEvent.Sync, onSync)
  return stop
}
