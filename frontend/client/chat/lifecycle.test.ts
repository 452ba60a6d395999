// The store's start and reset against a fake client service, with the real
// event emitter in between: what a start leaves listening and what a reset
// takes away.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { clientEvents, listenToClient, type RoomDto } from '../core'
import { accountScope } from './account'
import { useLifecycle, type LifecycleClient } from './lifecycle'
import { deferred } from './testFixtures'

const SESSION = { homeserver: 'https://hs.example', userId: '@me:hs', accessToken: 't' }

function setup() {
  const running = deferred<void>()
  const client = {
    startChat: vi.fn(() => running.promise),
    stopChat: vi.fn(),
    listenToClient,
  } satisfies LifecycleClient
  const owner = { removeAccount: vi.fn(), logout: vi.fn(), updateTokens: vi.fn() }
  const deps = {
    account: accountScope(),
    rooms: ref<RoomDto[]>([]),
    owner: () => owner,
    handlers: { onRoomsChanged: vi.fn() },
    opening: vi.fn(),
    started: vi.fn(),
    prepared: vi.fn(),
    focused: vi.fn(),
    resetSlices: vi.fn(),
  }
  const life = useLifecycle(client, deps)
  return { client, owner, deps, life, running }
}

afterEach(() => {
  clientEvents.clear()
  vi.restoreAllMocks()
})

describe('chat store lifecycle', () => {
  it('hears its account from start to reset, and an expired session ends it', async () => {
    const { life, deps, owner, client, running } = setup()
    running.resolve()
    await life.start(SESSION)
    expect([deps.opening.mock.calls, deps.started.mock.calls.length]).toEqual([[['@me:hs']], 1])

    clientEvents.emit('roomsChanged')
    clientEvents.emit('sync', 'PREPARED')
    clientEvents.emit('sync', 'SYNCING')
    // A later PREPARED (after a reconnection) is not the first sync again.
    clientEvents.emit('sync', 'PREPARED')
    clientEvents.emit('tokensRefreshed', 'access2', 'refresh2')
    expect(deps.handlers.onRoomsChanged).toHaveBeenCalledTimes(1)
    expect(deps.prepared).toHaveBeenCalledTimes(1)
    clientEvents.emit('sync', 'SYNCING')
    expect([life.syncState.value, life.ready.value]).toEqual(['SYNCING', true])
    expect(owner.updateTokens.mock.calls).toEqual([['access2', 'refresh2', '@me:hs']])

    clientEvents.emit('sessionExpired')
    expect(owner.removeAccount.mock.calls).toEqual([['@me:hs', true]])
    expect([client.stopChat.mock.calls.length, deps.resetSlices.mock.calls.length]).toEqual([1, 1])
    expect([life.started.value, life.ready.value, deps.account.userId]).toEqual([
      false,
      false,
      null,
    ])
    expect(clientEvents.listenerCount()).toBe(0)
  })

  it('does nothing more for a start that a reset overtook', async () => {
    const { life, deps, running } = setup()
    const addListener = vi.spyOn(window, 'addEventListener')
    const starting = life.start(SESSION)
    life.reset()
    running.resolve()
    await starting
    expect(deps.started).not.toHaveBeenCalled()
    expect(addListener.mock.calls.filter(([type]) => type === 'focus')).toEqual([])
    expect([life.started.value, life.startError.value]).toEqual([false, null])
    expect(clientEvents.listenerCount()).toBe(0)
  })

  it('reports a start that failed, and a reset lets the next one begin', async () => {
    const { life, client } = setup()
    client.startChat.mockRejectedValueOnce(new Error('homeserver unreachable'))
    await life.start(SESSION)
    expect([life.started.value, life.startError.value]).toEqual([true, 'homeserver unreachable'])
    await life.start(SESSION)
    expect(client.startChat).toHaveBeenCalledTimes(1)
    life.reset()
    expect(life.startError.value).toBeNull()
  })
})
