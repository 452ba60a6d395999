import { afterEach, describe, expect, it, vi } from 'vitest'
import { Emitter } from './emitter'
import { clientEvents, listenToClient, type ClientEventHandlers } from './clientEvents'

interface TestEvents {
  ping: [id: string]
  pair: [a: number, b: number]
}

const emitter = () => new Emitter<TestEvents>('[test]')

describe('Emitter', () => {
  afterEach(() => vi.restoreAllMocks())

  it('a listener that throws or rejects is reported, and the others still hear the event', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const e = emitter()
    const heard: string[] = []
    e.on('ping', () => {
      throw new Error('broken listener')
    })
    e.on('ping', async () => Promise.reject(new Error('late failure')))
    e.on('ping', (id) => heard.push(id))
    e.emit('ping', 'a')
    expect(heard).toEqual(['a'])
    await new Promise((r) => setTimeout(r, 0))
    expect(warn.mock.calls).toEqual([
      ['[test] event handler failed:', 'broken listener'],
      ['[test] event handler failed:', 'late failure'],
    ])
  })

  it('each removal takes away its own registration only, once', () => {
    const e = emitter()
    const heard: string[] = []
    const listener = (id: string) => heard.push(id)
    const first = e.on('ping', listener)
    e.on('ping', listener)
    e.emit('ping', 'both')
    first()
    first()
    e.emit('ping', 'one')
    expect(heard).toEqual(['both', 'both', 'one'])
    expect(e.listenerCount('ping')).toBe(1)
  })

  it.each([
    [
      'removes the later listener',
      (_e: Emitter<TestEvents>, removeLater: () => void) => removeLater(),
    ],
    ['clears the emitter', (e: Emitter<TestEvents>) => e.clear()],
  ])('a listener that %s mid-event keeps the event from it', (_name, act) => {
    const e = emitter()
    const heard: string[] = []
    let removeLater = () => {}
    e.on('ping', () => act(e, removeLater))
    removeLater = e.on('ping', (id) => heard.push(id))
    e.emit('ping', 'x')
    e.emit('ping', 'y')
    expect(heard).toEqual([])
  })

  it('passes every argument, and clear leaves nothing listening', () => {
    const e = emitter()
    const sums: number[] = []
    e.on('pair', (a, b) => sums.push(a + b))
    e.on('ping', () => undefined)
    e.emit('pair', 2, 3)
    expect(sums).toEqual([5])
    e.clear()
    e.emit('pair', 1, 1)
    expect([sums, e.listenerCount()]).toEqual([[5], 0])
  })
})

describe('listenToClient', () => {
  afterEach(() => clientEvents.clear())

  it('adds the handlers a map holds under their event names and removes them together', () => {
    const synced: string[] = []
    const tokens: string[][] = []
    const stop = listenToClient({
      onSync: (s) => synced.push(s),
      onTokensRefreshed: (access, refresh) => tokens.push([access, refresh]),
    })
    expect(clientEvents.listenerCount()).toBe(2)
    clientEvents.emit('sync', 'PREPARED')
    clientEvents.emit('tokensRefreshed', 'a1', 'r1')
    stop()
    clientEvents.emit('sync', 'SYNCING')
    expect([synced, tokens, clientEvents.listenerCount()]).toEqual([
      ['PREPARED'],
      [['a1', 'r1']],
      0,
    ])
  })

  it('asks a handler object for every event, so one that answers any name hears them all', () => {
    const heard: string[] = []
    const any = new Proxy({} as ClientEventHandlers, {
      get: (_, name: string) => () => heard.push(name),
    })
    const stop = listenToClient(any)
    clientEvents.emit('roomsChanged')
    clientEvents.emit('callCancel', '!r')
    stop()
    expect(heard).toEqual(['onRoomsChanged', 'onCallCancel'])
    expect(clientEvents.listenerCount()).toBe(0)
  })
})
