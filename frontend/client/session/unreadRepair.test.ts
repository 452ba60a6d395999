// When the unread repair runs: never before the first sync after the prepared
// one has come back, never before its delay, and never after its start ended.
import { EventEmitter } from 'node:events'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk'

const probe = vi.hoisted(() => ({
  clearStuckUnread: vi.fn<(signal?: AbortSignal) => Promise<{ cleared: string[] }>>(),
}))
vi.mock('../rooms', () => probe)

const { scheduleUnreadRepair } = await import('./unreadRepair')

function setup() {
  const client = new EventEmitter()
  const onCleared = vi.fn()
  const stop = scheduleUnreadRepair(client as unknown as MatrixClient, onCleared, 5000)
  const sync = (state: SyncState) => client.emit(ClientEvent.Sync, state)
  return { client, onCleared, stop, sync }
}

beforeEach(() => {
  vi.useFakeTimers()
  probe.clearStuckUnread.mockReset().mockResolvedValue({ cleared: ['!a'] })
})
afterEach(() => vi.useRealTimers())

describe('the unread repair', () => {
  it.each([
    ['the delay passes before the catch-up sync is back', 8000, 3000],
    ['the catch-up sync is back before the delay', 1000, 5000],
  ])('runs once both are done when %s', async (_name, syncAt, runAt) => {
    const { onCleared, sync, client } = setup()
    sync(SyncState.Prepared)
    await vi.advanceTimersByTimeAsync(syncAt)
    expect(probe.clearStuckUnread).not.toHaveBeenCalled()
    sync(SyncState.Syncing)
    sync(SyncState.Syncing)
    await vi.advanceTimersByTimeAsync(runAt)
    expect(probe.clearStuckUnread).toHaveBeenCalledTimes(1)
    expect(onCleared).toHaveBeenCalledWith(['!a'])
    expect(client.listenerCount(ClientEvent.Sync)).toBe(0)
  })

  it('never runs once its start has ended', async () => {
    const { onCleared, stop, sync, client } = setup()
    stop()
    sync(SyncState.Syncing)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(probe.clearStuckUnread).not.toHaveBeenCalled()
    expect(onCleared).not.toHaveBeenCalled()
    expect(client.listenerCount(ClientEvent.Sync)).toBe(0)
  })

  it('is aborted in flight, and what it found is dropped', async () => {
    let answer!: (result: { cleared: string[] }) => void
    probe.clearStuckUnread.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const { onCleared, stop, sync } = setup()
    sync(SyncState.Syncing)
    await vi.advanceTimersByTimeAsync(5000)
    const signal = probe.clearStuckUnread.mock.calls[0]![0]!
    expect(signal.aborted).toBe(false)
    stop()
    expect(signal.aborted).toBe(true)
    answer({ cleared: ['!a'] })
    await vi.advanceTimersByTimeAsync(0)
    expect(onCleared).not.toHaveBeenCalled()
  })
})
