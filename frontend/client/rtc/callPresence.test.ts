import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CALL_GRACE_MS, CallPresenceRules, type MembershipInfo } from './callPresence'

const ME = '@me:hs'
const NOW = 1_700_000_000_000
const m = (userId: string, age = 0, expired = false): MembershipInfo => ({
  userId,
  expired,
  createdTs: NOW - age,
})

function setup() {
  const out = { onCallPresence: vi.fn(), onCallCancel: vi.fn(), onCallNotify: vi.fn() }
  const rules = new CallPresenceRules(ME, out, () => Date.now())
  return { out, rules }
}

/** Rang once, for Bob's call in '!r', with others shown as present. */
function expectOneRingFromBob(out: ReturnType<typeof setup>['out']) {
  expect(out.onCallNotify).toHaveBeenCalledTimes(1)
  expect(out.onCallNotify).toHaveBeenCalledWith({
    roomId: '!r',
    callId: 'rtc:!r',
    fromUser: '@bob:hs',
  })
  expect(out.onCallPresence).toHaveBeenLastCalledWith('!r', true)
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
})
afterEach(() => vi.useRealTimers())

describe('call presence', () => {
  it('rings once for someone who just started a call', () => {
    const { out, rules } = setup()
    rules.membershipsChanged('!r', [], [m('@bob:hs', 1000)])
    rules.membershipsChanged('!r', [m('@bob:hs', 1000)], [m('@bob:hs', 1000), m('@carol:hs', 500)])
    expectOneRingFromBob(out)
  })

  it('does not ring for a call that has been going on for a while', () => {
    const { out, rules } = setup()
    rules.membershipsChanged('!r', [], [m('@bob:hs', 30_000)])
    expect(out.onCallNotify).not.toHaveBeenCalled()
  })

  it('stops ringing when the user joins', () => {
    const { out, rules } = setup()
    rules.membershipsChanged('!r', [], [m('@bob:hs')])
    rules.membershipsChanged('!r', [m('@bob:hs')], [m('@bob:hs'), m(ME)])
    expect(out.onCallCancel).toHaveBeenCalledWith('!r')
  })

  it('ignores expired memberships and cancels after the grace period', () => {
    const { out, rules } = setup()
    rules.membershipsChanged('!r', [], [m('@bob:hs')])
    rules.membershipsChanged('!r', [m('@bob:hs')], [m('@bob:hs', 0, true)])
    expect(out.onCallCancel).not.toHaveBeenCalled()
    // Back within the grace period: nothing is cancelled, nothing rings again.
    rules.membershipsChanged('!r', [], [m('@bob:hs')])
    vi.advanceTimersByTime(CALL_GRACE_MS)
    expect(out.onCallCancel).not.toHaveBeenCalled()
    expect(out.onCallNotify).toHaveBeenCalledTimes(1)

    rules.membershipsChanged('!r', [m('@bob:hs')], [])
    vi.advanceTimersByTime(CALL_GRACE_MS - 1)
    expect(out.onCallCancel).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(out.onCallCancel).toHaveBeenCalledWith('!r')
    expect(out.onCallPresence).toHaveBeenLastCalledWith('!r', false)
  })

  it('rings from a call that starts with a membership made moments ago, once', () => {
    const { out, rules } = setup()
    rules.sessionStarted('!r', [m('@bob:hs', 2000)], true)
    rules.membershipsChanged('!r', [], [m('@bob:hs', 2000)])
    expectOneRingFromBob(out)
  })

  it.each([
    ['before the client is live', [m('@bob:hs')], false],
    ['when the user is already in it', [m('@bob:hs'), m(ME, 60_000)], true],
    ['for a call that has been going on for a while', [m('@bob:hs', 30_000)], true],
    ['for a membership that has expired', [m('@bob:hs', 0, true)], true],
  ])('does not ring from a starting call %s', (_, members, live) => {
    const { out, rules } = setup()
    rules.sessionStarted('!r', members, live)
    expect(out.onCallNotify).not.toHaveBeenCalled()
  })

  it('reports a session that started with others in it, and its end', () => {
    const { out, rules } = setup()
    rules.sessionStarted('!r', [m('@bob:hs', 30_000)], true)
    rules.membershipsChanged('!r', [m('@bob:hs')], [m('@bob:hs'), m('@carol:hs')])
    expect(out.onCallNotify).not.toHaveBeenCalled()
    rules.sessionEnded('!r')
    expect(out.onCallPresence).toHaveBeenLastCalledWith('!r', false)
    expect(out.onCallCancel).toHaveBeenCalledWith('!r')
  })
})
