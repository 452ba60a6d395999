import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { useCopyFlag } from './useCopyFlag'

describe('the copy flag', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('reads as copied for 1.5 s after the clipboard took the text, and a second copy starts over', async () => {
    const written: string[] = []
    const scope = effectScope()
    const flag = scope.run(() => useCopyFlag({ write: async (t) => void written.push(t) }))!

    await flag.copy('https://example.org/#/!room')
    expect(written).toEqual(['https://example.org/#/!room'])
    expect(flag.copied.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    await flag.copy('again')
    await vi.advanceTimersByTimeAsync(1000)
    expect(flag.copied.value).toBe(true)
    await vi.advanceTimersByTimeAsync(500)
    expect(flag.copied.value).toBe(false)
    scope.stop()
  })

  it('claims nothing when the clipboard refuses', async () => {
    const scope = effectScope()
    const flag = scope.run(() => useCopyFlag({ write: () => Promise.reject(new Error('denied')) }))!
    await flag.copy('text')
    expect(flag.copied.value).toBe(false)
    scope.stop()
  })
})
