import { describe, expect, it, vi } from 'vitest'
import { TypedEventEmitter } from 'matrix-js-sdk/lib/models/typed-event-emitter'
// The SDK's own: the build puts ours in its place, the tests do not.
import { TypedReEmitter as Original } from 'matrix-js-sdk/lib/ReEmitter'
import { TypedReEmitter } from './reEmitter'

type Events = Record<string, (...args: unknown[]) => void>
const emitter = () => new TypedEventEmitter<string, Events>()

// What the target heard, for the same steps with either re-emitter.
function heard(
  make: (target: ReturnType<typeof emitter>) => {
    reEmit(source: ReturnType<typeof emitter>, names: string[]): void
    stopReEmitting(source: ReturnType<typeof emitter>, names: string[]): void
  },
): unknown[][] {
  const target = emitter()
  const re = make(target)
  const [a, b] = [emitter(), emitter()]
  const log: unknown[][] = []
  for (const name of ['x', 'y']) {
    target.on(name, (...args: unknown[]) =>
      log.push([name, ...args.map((v) => (v === a ? 'A' : v === b ? 'B' : v))]),
    )
  }
  re.reEmit(a, ['x', 'y'])
  re.reEmit(a, ['x']) // a second time changes nothing
  re.reEmit(b, ['x'])
  a.emit('x', 1, 2)
  b.emit('x', 3)
  a.emit('y')
  b.emit('y') // never asked for
  re.stopReEmitting(a, ['x'])
  a.emit('x', 4)
  a.emit('y', 5)
  b.emit('x', 6)
  return log
}

describe('the shared re-emitter', () => {
  it('passes on the same events, with their source, as the SDK’s own', () => {
    const ours = heard((t) => new TypedReEmitter(t))
    expect(ours).toEqual(heard((t) => new Original(t)))
    expect(ours).toEqual([
      ['x', 1, 2, 'A'],
      ['x', 3, 'B'],
      ['y', 'A'],
      ['y', 5, 'A'],
      ['x', 6, 'B'],
    ])
  })

  it('lets a source stop an event it never re-emitted', () => {
    // The SDK's own throws here when the source re-emits another event.
    const target = emitter()
    const source = emitter()
    const re = new TypedReEmitter(target)
    re.reEmit(source, ['x'])
    re.stopReEmitting(source, ['y'])
    const listener = vi.fn()
    target.on('x', listener)
    source.emit('x', 1)
    expect(listener).toHaveBeenCalledWith(1, source)
  })

  it('drops an error nobody listens for, and passes it on to a listener', () => {
    const target = emitter()
    const source = emitter()
    new TypedReEmitter(target).reEmit(source, ['error'])
    expect(() => source.emit('error', new Error('lost'))).not.toThrow()
    const listener = vi.fn()
    target.on('error', listener)
    const error = new Error('heard')
    source.emit('error', error)
    expect(listener).toHaveBeenCalledWith(error, source)
  })

  it('keeps one listener per event name for any number of sources', () => {
    const target = emitter()
    const re = new TypedReEmitter(target)
    const sources = Array.from({ length: 50 }, emitter)
    for (const source of sources) re.reEmit(source, ['x', 'y'])
    const listeners = new Set(
      sources.flatMap((s) => [...s.rawListeners('x'), ...s.rawListeners('y')]),
    )
    expect(listeners.size).toBe(2)
  })
})
