import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAuthStore } from './authStore'
import { SESSIONS_KEY, LEGACY_SESSION_KEY } from './sessionRecord'
import { isSealed, resetVaultCache } from './tokenVault'

// The store is tested against a fake of the request module; the requests
// themselves run against a real homeserver in the integration tests.
const requests = vi.hoisted(() => ({
  signInWithPassword: vi.fn(),
  registerAccount: vi.fn(),
}))
vi.mock('@/client/session/auth', () => requests)

function signIn(userId: string, deviceId: string, refreshToken: string | null = `rt-${deviceId}`) {
  requests.signInWithPassword.mockResolvedValueOnce({
    homeserver: 'https://hs.example',
    userId,
    deviceId,
    accessToken: `at-${deviceId}`,
    ...(refreshToken ? { refreshToken } : {}),
  })
}

function stored(): { activeUserId: string | null; sessions: Record<string, string>[] } {
  return JSON.parse(localStorage.getItem(SESSIONS_KEY) ?? 'null')
}

async function freshStore() {
  setActivePinia(createPinia())
  const auth = useAuthStore()
  auth.restore()
  await auth.unlockTokens()
  return auth
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.clearAllMocks()
})

describe('auth store', () => {
  it('gives a crypto prefix to every account but the first on the device', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'DEVA')
    await auth.login('hs', 'a', 'pw-a')
    expect(auth.session?.cryptoPrefix).toBeUndefined()

    signIn('@b:hs', 'DEVB')
    await auth.login('hs', 'b', 'pw-b')
    expect(auth.session?.cryptoPrefix).toBe('velmo-crypto:@b:hs:DEVB')

    signIn('@a:hs', 'DEVA2')
    await auth.login('hs', 'a', 'pw-a')
    expect(auth.session).toMatchObject({
      userId: '@a:hs',
      cryptoPrefix: 'velmo-crypto:@a:hs:DEVA2',
    })
    expect(auth.sessions.map((s) => s.userId)).toEqual(['@a:hs', '@b:hs'])
  })

  it('replaces device and both tokens together when signing in again', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'OLD')
    await auth.login('hs', 'a', 'pw')
    signIn('@a:hs', 'NEW', null)
    await auth.login('hs', 'a', 'pw')
    expect(auth.session).toMatchObject({ deviceId: 'NEW', accessToken: 'at-NEW' })
    expect(auth.session?.refreshToken).toBeUndefined()
  })

  it('stores registrations without a refresh token and with an empty access token when none came', async () => {
    const auth = useAuthStore()
    requests.registerAccount.mockResolvedValueOnce({
      homeserver: 'https://hs.example',
      userId: '@n:hs',
      accessToken: '',
    })
    await auth.register('hs', 'n', 'pw')
    expect(auth.session).toEqual({
      homeserver: 'https://hs.example',
      userId: '@n:hs',
      accessToken: '',
    })
    expect(stored().sessions[0]).toEqual({
      homeserver: 'https://hs.example',
      userId: '@n:hs',
      accessToken: '',
    })
  })

  it('leaves everything untouched when the request fails', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'pw')
    const before = localStorage.getItem(SESSIONS_KEY)
    requests.signInWithPassword.mockRejectedValueOnce(
      Object.assign(new Error('no'), { errcode: 'M_FORBIDDEN' }),
    )
    await expect(auth.login('hs', 'b', 'bad')).rejects.toMatchObject({ errcode: 'M_FORBIDDEN' })
    expect(localStorage.getItem(SESSIONS_KEY)).toBe(before)
    expect(auth.session?.userId).toBe('@a:hs')
  })

  it('switches, removes and logs out as the active account changes', async () => {
    const auth = useAuthStore()
    for (const [u, d] of [
      ['@a:hs', 'A'],
      ['@b:hs', 'B'],
      ['@c:hs', 'C'],
    ]) {
      signIn(u!, d!)
      await auth.login('hs', u!, 'pw')
    }
    auth.switchAccount('@nobody:hs')
    expect(auth.session?.userId).toBe('@c:hs')

    auth.switchAccount('@b:hs')
    auth.removeAccount('@c:hs')
    expect(auth.session?.userId).toBe('@b:hs')

    auth.removeAccount('@b:hs')
    expect(auth.session?.userId).toBe('@a:hs')

    auth.logout(true)
    expect(auth.isAuthenticated).toBe(false)
    expect(auth.expiredNotice).toBe(true)
    auth.switchAccount('@a:hs')
    expect(auth.expiredNotice).toBe(true)
    await auth.flushed()
    expect(stored()).toEqual({ activeUserId: null, sessions: [] })

    signIn('@a:hs', 'A3')
    await auth.login('hs', 'a', 'pw')
    expect(auth.expiredNotice).toBe(false)
  })

  it('hands the setup password over once', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'secret-pw')
    expect(auth.consumeSetupPassword()).toBe('secret-pw')
    expect(auth.consumeSetupPassword()).toBeNull()
  })

  it('never hands one account’s setup password to another after a switch', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'pw-of-a')
    signIn('@b:hs', 'B')
    await auth.login('hs', 'b', 'pw-of-b')
    auth.switchAccount('@a:hs')
    expect(auth.consumeSetupPassword()).toBeNull()
    // Spent, not kept for a switch back.
    auth.switchAccount('@b:hs')
    expect(auth.consumeSetupPassword()).toBeNull()
  })

  it('keeps tokens sealed at rest and opens them after a restart', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'pw')
    const raw = localStorage.getItem(SESSIONS_KEY)!
    expect(raw).not.toContain('at-A')
    expect(raw).not.toContain('rt-A')
    expect(stored()).toMatchObject({
      activeUserId: '@a:hs',
      sessions: [{ userId: '@a:hs', deviceId: 'A' }],
    })

    setActivePinia(createPinia())
    const again = useAuthStore()
    again.restore()
    // Known synchronously, before any token is opened, so routing works at once.
    expect(again.isAuthenticated).toBe(true)
    expect(again.tokensReady).toBe(false)
    await again.unlockTokens()
    expect(again.session).toMatchObject({ accessToken: 'at-A', refreshToken: 'rt-A' })

    await again.updateTokens('at-2', undefined)
    const after = stored().sessions[0]!
    expect(isSealed(after.accessToken)).toBe(true)
    expect(after.refreshToken).toBeUndefined()
    expect((await freshStore()).session?.accessToken).toBe('at-2')
  })

  it('seals plain tokens left by older versions and moves the legacy key', async () => {
    localStorage.setItem(
      LEGACY_SESSION_KEY,
      JSON.stringify({
        homeserver: 'https://hs',
        userId: '@old:hs',
        deviceId: 'D',
        accessToken: 'plain-at',
      }),
    )
    const auth = await freshStore()
    await auth.flushed()
    expect(auth.session).toMatchObject({ userId: '@old:hs', accessToken: 'plain-at' })
    expect(localStorage.getItem(LEGACY_SESSION_KEY)).toBeNull()
    expect(localStorage.getItem(SESSIONS_KEY)).not.toContain('plain-at')
    expect(isSealed(stored().sessions[0]!.accessToken)).toBe(true)
  })

  it('treats a session whose key is gone as having no token', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'pw')
    indexedDB.deleteDatabase('velmo-keyring')
    resetVaultCache()
    const again = await freshStore()
    expect(again.session).toMatchObject({ userId: '@a:hs', accessToken: '' })
    expect(again.session?.refreshToken).toBeUndefined()
  })

  it.each([
    ['not json', '{oops'],
    ['wrong shape', '{"sessions": 5}'],
    ['a number', '42'],
  ])('starts signed out on a %s value and keeps it until the next write', async (_, value) => {
    localStorage.setItem(SESSIONS_KEY, value)
    const auth = await freshStore()
    expect(auth.isAuthenticated).toBe(false)
    expect(localStorage.getItem(SESSIONS_KEY)).toBe(value)
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'pw')
    expect(stored().activeUserId).toBe('@a:hs')
  })

  it('drops unusable records from an otherwise valid value', async () => {
    localStorage.setItem(
      SESSIONS_KEY,
      JSON.stringify({
        activeUserId: '@b:hs',
        sessions: [
          null,
          { userId: 7 },
          { homeserver: 'https://hs', userId: '@b:hs', accessToken: 'x' },
        ],
      }),
    )
    const auth = await freshStore()
    expect(auth.sessions.map((s) => s.userId)).toEqual(['@b:hs'])
    expect(auth.session?.userId).toBe('@b:hs')
  })

  it('rewrites the stored state for updateTokens of an unknown account, changing nothing', async () => {
    const auth = useAuthStore()
    signIn('@a:hs', 'A')
    await auth.login('hs', 'a', 'pw')
    localStorage.setItem(SESSIONS_KEY, '{}')
    await auth.updateTokens('x', 'y', '@ghost:hs')
    expect(stored().sessions).toHaveLength(1)
    expect(auth.session?.accessToken).toBe('at-A')
  })
})
