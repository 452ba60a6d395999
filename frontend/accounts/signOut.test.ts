import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { SessionRecord } from '@/client/core'
import { useAuthStore } from './authStore'
import { SESSIONS_KEY } from './sessionRecord'
import { SERVER_LOGOUT_WAIT_MS, signOutAccount, signOutActive } from './signOut'

// The client service and the poller are faked at their module boundary; the
// auth store is the real one, on the fake profile's storage. Every fake notes
// what happened in `steps`, so the order of the sign-out can be read back.
const fake = vi.hoisted(() => ({
  steps: [] as unknown[][],
  runningUser: null as string | null,
  runningDevice: null as string | null,
  logoutDevice: vi.fn<() => Promise<void>>(),
  logoutSession: vi.fn<(hs: string, token: string, ms?: number) => Promise<void>>(),
  wipeAccountStores: vi.fn<(u: string, d?: string, p?: string) => Promise<string[]>>(),
  pollerSettled: vi.fn<(userId: string) => Promise<void>>(),
}))
vi.mock('@/client/chatClient', () => ({
  getMyUserId: () => fake.runningUser,
  getMyDeviceId: () => fake.runningDevice,
  logoutDevice: fake.logoutDevice,
  stopChat: () => fake.steps.push(['stopChat']),
  wipeAccountStores: fake.wipeAccountStores,
}))
vi.mock('@/client/session', () => ({
  logoutSession: fake.logoutSession,
  signInWithPassword: vi.fn(),
  registerAccount: vi.fn(),
  prepareEncryption: vi.fn(),
}))
vi.mock('./accountPoller', () => ({
  pollerSettled: fake.pollerSettled,
  stopAccountPoller: () => fake.steps.push(['stopAccountPoller']),
  forgetAccountBadge: (userId: string) => fake.steps.push(['forgetBadge', userId]),
}))

const HS = 'https://hs.example'
const alice: SessionRecord = {
  homeserver: HS,
  userId: '@alice:hs.example',
  deviceId: 'ALICEDEV',
  accessToken: 'at-alice',
}
const bob: SessionRecord = {
  homeserver: HS,
  userId: '@bob:hs.example',
  deviceId: 'BOBDEV',
  accessToken: 'at-bob',
  cryptoPrefix: 'velmo-crypto:@bob:hs.example:BOBDEV',
}

function signedIn(sessions: SessionRecord[], activeUserId = sessions[0]!.userId) {
  localStorage.setItem(SESSIONS_KEY, JSON.stringify({ activeUserId, sessions }))
  const auth = useAuthStore()
  auth.restore()
  return auth
}

const leave = (address: string) => {
  fake.steps.push(['leave', address, useAuthStore().session?.userId ?? null])
}

const names = (steps: unknown[][]) => steps.map((s) => s[0])

beforeEach(() => {
  setActivePinia(createPinia())
  fake.steps.length = 0
  fake.runningUser = null
  fake.runningDevice = null
  fake.logoutDevice.mockReset().mockImplementation(async () => {
    fake.steps.push(['logoutDevice'])
  })
  fake.logoutSession.mockReset().mockImplementation(async (hs, token, ms) => {
    fake.steps.push(['logoutSession', hs, token, ms])
  })
  fake.wipeAccountStores.mockReset().mockImplementation(async (...args) => {
    // Still signed in while its stores go: the account is forgotten last.
    const stored = useAuthStore().sessions.some((s) => s.userId === args[0])
    fake.steps.push(['wipe', ...args, stored])
    return []
  })
  fake.pollerSettled.mockReset().mockResolvedValue(undefined)
})

afterEach(() => {
  vi.useRealTimers()
})

describe('signing out the active account', () => {
  it('ends the server session, stops the client, wipes, forgets, then loads the sign-in page', async () => {
    signedIn([alice, bob])
    fake.runningUser = alice.userId
    await signOutActive({ leave })
    expect(fake.steps).toEqual([
      ['logoutDevice'],
      ['stopChat'],
      ['wipe', alice.userId, alice.deviceId, undefined, true],
      ['stopAccountPoller'],
      // Bob is active on the fresh page.
      ['leave', '/login', bob.userId],
    ])
    expect(fake.logoutSession).not.toHaveBeenCalled()
    const stored = JSON.parse(localStorage.getItem(SESSIONS_KEY)!)
    expect(stored.activeUserId).toBe(bob.userId)
    expect(stored.sessions.map((s: SessionRecord) => s.userId)).toEqual([bob.userId])
  })

  it.each([
    [
      'no client runs: the stored token is revoked directly',
      null,
      null,
      alice,
      ['logoutSession', HS, 'at-alice', SERVER_LOGOUT_WAIT_MS],
      alice.deviceId,
    ],
    [
      'the running client asked the server for the lost device id: its store carries that id',
      alice.userId,
      'RECOVERED',
      { ...alice, deviceId: undefined },
      ['logoutDevice'],
      'RECOVERED',
    ],
  ])('%s', async (_, running, runningDevice, session, serverStep, wipedDevice) => {
    signedIn([session])
    fake.runningUser = running
    fake.runningDevice = runningDevice
    await signOutActive({ leave })
    expect(fake.steps[0]).toEqual(serverStep)
    expect(fake.steps.find((s) => s[0] === 'wipe')?.[2]).toBe(wipedDevice)
    expect(fake.steps.at(-1)).toEqual(['leave', '/login', null])
  })

  it('goes on without the server after 4 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    signedIn([alice])
    fake.runningUser = alice.userId
    fake.logoutDevice.mockReturnValue(new Promise<void>(() => undefined))
    const done = signOutActive({ leave })
    await vi.advanceTimersByTimeAsync(SERVER_LOGOUT_WAIT_MS - 1)
    expect(names(fake.steps)).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await done
    expect(names(fake.steps)).toEqual(['stopChat', 'wipe', 'stopAccountPoller', 'leave'])
  })

  it.each([
    [
      'the server refusal',
      () => fake.logoutSession.mockRejectedValue(new Error('M_UNKNOWN_TOKEN')),
    ],
    ['a failed wipe', () => fake.wipeAccountStores.mockRejectedValue(new Error('blocked'))],
  ])('ignores %s and still signs out', async (_, fail) => {
    signedIn([alice])
    fail()
    await signOutActive({ leave })
    expect(fake.steps.at(-1)).toEqual(['leave', '/login', null])
    expect(JSON.parse(localStorage.getItem(SESSIONS_KEY)!).sessions).toEqual([])
  })

  it('runs once for a second click while it runs', async () => {
    signedIn([alice])
    fake.runningUser = alice.userId
    let release = () => {}
    fake.logoutDevice.mockReturnValue(new Promise<void>((r) => (release = r)))
    const first = signOutActive({ leave })
    const second = signOutActive({ leave })
    expect(second).toBe(first)
    release()
    await first
    expect(fake.logoutDevice).toHaveBeenCalledTimes(1)
    expect(names(fake.steps).filter((n) => n === 'leave')).toHaveLength(1)
  })

  it('waits for a poll refreshing a remaining account’s tokens before the page goes', async () => {
    signedIn([alice, bob])
    let pollDone = () => {}
    fake.pollerSettled.mockImplementation((userId) =>
      userId === bob.userId ? new Promise<void>((r) => (pollDone = r)) : Promise.resolve(),
    )
    const done = signOutActive({ leave })
    await vi.waitFor(() => expect(names(fake.steps)).toContain('stopAccountPoller'))
    expect(names(fake.steps)).not.toContain('leave')
    pollDone()
    await done
    expect(fake.steps.at(-1)).toEqual(['leave', '/login', bob.userId])
  })
})

describe('signing out an account that is not active', () => {
  it('revokes and wipes only that account, leaving the running client alone', async () => {
    const auth = signedIn([alice, bob])
    fake.runningUser = alice.userId
    await signOutAccount(bob.userId, { leave })
    expect(fake.steps).toEqual([
      ['logoutSession', HS, 'at-bob', SERVER_LOGOUT_WAIT_MS],
      ['wipe', bob.userId, bob.deviceId, bob.cryptoPrefix, true],
      ['forgetBadge', bob.userId],
    ])
    expect(fake.logoutDevice).not.toHaveBeenCalled()
    expect(auth.session?.userId).toBe(alice.userId)
    expect(auth.sessions.map((s) => s.userId)).toEqual([alice.userId])
  })

  it('revokes the tokens a poll in flight ends with', async () => {
    const auth = signedIn([alice, bob])
    let pollDone = () => {}
    fake.pollerSettled.mockReturnValue(new Promise<void>((r) => (pollDone = r)))
    const done = signOutAccount(bob.userId, { leave })
    expect(signOutAccount(bob.userId, { leave })).toBe(done)
    await auth.updateTokens('at-bob-refreshed', 'rt-bob-2', bob.userId)
    pollDone()
    await done
    expect(fake.logoutSession).toHaveBeenCalledExactlyOnceWith(
      HS,
      'at-bob-refreshed',
      SERVER_LOGOUT_WAIT_MS,
    )
  })

  it('hands the active account to the active sign-out', async () => {
    signedIn([alice, bob])
    fake.runningUser = alice.userId
    await signOutAccount(alice.userId, { leave })
    expect(names(fake.steps)).toEqual([
      'logoutDevice',
      'stopChat',
      'wipe',
      'stopAccountPoller',
      'leave',
    ])
  })
})
