// A start resuming from a saved sync hears once, and only then, that the
// server refuses the saved position.
import { EventEmitter } from 'node:events'
import { describe, expect, it, vi } from 'vitest'
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk'
import { watchRefusedSyncPosition } from './refusedPosition'

const failed = (httpStatus?: number) => ({
  error: Object.assign(new Error('sync'), { httpStatus }),
})

describe('the refused sync position', () => {
  it.each([
    ['a 400 while reconnecting', [[SyncState.Reconnecting, failed(400)]], 1, false],
    [
      'a 400 past the error threshold, told once',
      [
        [SyncState.Error, failed(400)],
        [SyncState.Error, failed(400)],
      ],
      1,
      false,
    ],
    [
      'a server that is down',
      [
        [SyncState.Reconnecting, failed(502)],
        [SyncState.Error, failed()],
      ],
      0,
      true,
    ],
    [
      'a 400 after the first sync came back',
      [[SyncState.Syncing], [SyncState.Reconnecting, failed(400)]],
      0,
      false,
    ],
  ] as const)('%s', (_name, states, calls, stillListening) => {
    const client = new EventEmitter()
    const onRefused = vi.fn()
    watchRefusedSyncPosition(client as unknown as MatrixClient, onRefused)
    for (const [state, data] of states) client.emit(ClientEvent.Sync, state, null, data)
    expect(onRefused).toHaveBeenCalledTimes(calls)
    expect(client.listenerCount(ClientEvent.Sync) > 0).toBe(stillListening)
  })

  it('hears nothing once removed', () => {
    const client = new EventEmitter()
    const onRefused = vi.fn()
    watchRefusedSyncPosition(client as unknown as MatrixClient, onRefused)()
    client.emit(ClientEvent.Sync, SyncState.Reconnecting, null, failed(400))
    expect(onRefused).not.toHaveBeenCalled()
  })
})
