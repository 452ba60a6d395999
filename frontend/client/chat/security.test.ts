// The security slice against a fake client service: the setup at a first
// sign-in, and answers that come back after the account changed.
import { describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import type { MemberDto } from '../core'
import { EMPTY_SECURITY } from '../security'
import { accountScope } from './account'
import { useSecurity, type SecurityClient } from './security'
import { deferred } from './testFixtures'

function setup(account: { unencrypted: boolean; password: string | null }) {
  const client = {
    getSecurityStatus: vi.fn(async () => ({ ...EMPTY_SECURITY, cryptoReady: true })),
    isAccountUnencrypted: vi.fn(async () => account.unencrypted),
    setupSecureBackup: vi.fn(async (_password: string) => 'recovery words'),
    restoreWithRecoveryKey: vi.fn(async (_text: string) => undefined),
  } satisfies SecurityClient
  const consumeSetupPassword = vi.fn(() => account.password)
  const scope = accountScope()
  scope.userId = '@me:hs'
  const security = useSecurity(client, {
    account: scope,
    selection: { activeMembers: ref<MemberDto[]>([]) },
    timeline: { reloadTimeline: vi.fn() },
    consumeSetupPassword,
  })
  return { client, consumeSetupPassword, scope, security }
}

describe('security at a first sign-in', () => {
  it.each([
    ['a new account with the password just typed', true, 'secret', 'recovery words'],
    ['a new account restored without a password', true, null, null],
    ['an account that already has recovery', false, 'secret', null],
  ])('%s: recovery code shown %s', async (_name, unencrypted, password, code) => {
    const { client, consumeSetupPassword, security } = setup({ unencrypted, password })
    await security.encryptionStartUp()
    expect(security.pendingRecoveryCode.value).toBe(code)
    expect(client.setupSecureBackup.mock.calls).toEqual(code ? [[password]] : [])
    // Taken in every case: it must not wait in memory for the next account.
    expect(consumeSetupPassword).toHaveBeenCalledTimes(1)
    expect([security.settingUp.value, security.security.value?.cryptoReady]).toEqual([false, true])
  })

  it('shows the next account neither the recovery code nor the status of the one before', async () => {
    const { client, scope, security } = setup({ unencrypted: true, password: 'secret' })
    const code = deferred<string>()
    client.setupSecureBackup.mockImplementationOnce(() => code.promise)
    const status = deferred<typeof EMPTY_SECURITY>()
    const starting = security.encryptionStartUp()
    await vi.waitFor(() => expect(client.setupSecureBackup).toHaveBeenCalled())
    client.getSecurityStatus.mockImplementationOnce(() => status.promise)
    const refreshing = security.refreshSecurity()

    security.reset()
    scope.epoch++
    code.resolve('words of the account before')
    status.resolve({ ...EMPTY_SECURITY, hasRecovery: true })
    await Promise.all([starting, refreshing])
    expect([security.pendingRecoveryCode.value, security.security.value]).toEqual([null, null])
  })
})
