import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { MatrixClient } from 'matrix-js-sdk'
import { startPresenceTracker } from './presenceTracker'

function fakeClient() {
  return {
    setPresence: vi.fn(() => Promise.resolve()),
    setSyncPresence: vi.fn(() => Promise.resolve()),
  }
}
const sent = (c: ReturnType<typeof fakeClient>) =>
  c.setPresence.mock.calls.map((args) => (args as unknown as [{ presence: string }])[0].presence)

let stop: () => void = () => {}
beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(document, 'hasFocus').mockReturnValue(true)
})
afterEach(() => {
  stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('activity presence', () => {
  it('sends only changes: online once, away on blur, online again on activity', () => {
    const client = fakeClient()
    stop = startPresenceTracker(client as unknown as MatrixClient, {
      statusMessage: () => 'In a meeting',
    })
    for (const type of ['pointerdown', 'keydown', 'mousemove']) {
      window.dispatchEvent(new Event(type))
      vi.advanceTimersByTime(1500)
    }
    expect(sent(client)).toEqual(['online'])
    expect(client.setPresence).toHaveBeenCalledWith({
      presence: 'online',
      status_msg: 'In a meeting',
    })
    window.dispatchEvent(new Event('blur'))
    window.dispatchEvent(new Event('blur'))
    window.dispatchEvent(new Event('focus'))
    expect(sent(client)).toEqual(['online', 'unavailable', 'online'])
  })

  it('goes away after five idle minutes', () => {
    const client = fakeClient()
    stop = startPresenceTracker(client as unknown as MatrixClient)
    vi.advanceTimersByTime(299_999)
    expect(sent(client)).toEqual(['online'])
    vi.advanceTimersByTime(1)
    expect(sent(client)).toEqual(['online', 'unavailable'])
    expect(client.setSyncPresence).toHaveBeenLastCalledWith('unavailable')
  })

  it('sends again after a failed request, and nothing once stopped', async () => {
    const client = fakeClient()
    client.setPresence.mockImplementationOnce(() => Promise.reject(new Error('offline')))
    stop = startPresenceTracker(client as unknown as MatrixClient)
    await vi.advanceTimersByTimeAsync(0)
    window.dispatchEvent(new Event('focus'))
    expect(sent(client)).toEqual(['online', 'online'])
    stop()
    window.dispatchEvent(new Event('blur'))
    vi.advanceTimersByTime(400_000)
    expect(sent(client)).toEqual(['online', 'online'])
  })
})
