// The account's encryption as the screens show it: its status, the setup at
// a first sign-in, recovery, and notices about other people's identities.
import { computed, ref } from 'vue'
import type { SecurityStatus } from '../chatClient'
import type { MemberDto } from '../core'
import type { AccountScope } from './account'
import type { ChatClient } from './clientService'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

/** Re-reads after a change of trust: cross-signing settles over several seconds. */
const TRUST_SETTLE_MS = [1500, 4000, 8000]

export type SecurityClient = Pick<
  ChatClient,
  'getSecurityStatus' | 'isAccountUnencrypted' | 'setupSecureBackup' | 'restoreWithRecoveryKey'
>

export function useSecurity(
  client: SecurityClient,
  deps: {
    account: AccountScope
    selection: Pick<Selection, 'activeMembers'>
    timeline: Pick<Timeline, 'reloadTimeline'>
    /** The password typed at this sign-in, once: kept for a first-time setup only. */
    consumeSetupPassword: () => string | null
  },
) {
  const { account } = deps
  const security = ref<SecurityStatus | null>(null)
  const pendingRecoveryCode = ref<string | null>(null)
  const settingUp = ref(false)
  const identityNoticeIds = ref<string[]>([])

  const identityNotices = computed(() => {
    const members = deps.selection.activeMembers.value
    return identityNoticeIds.value
      .map((id) => members.find((m) => m.userId === id))
      .filter((m): m is MemberDto => m !== undefined && m.userId !== account.userId)
      .map((m) => ({ userId: m.userId, name: m.displayName }))
  })

  async function refreshSecurity(): Promise<void> {
    const asked = account.epoch
    const status = await client.getSecurityStatus()
    if (asked === account.epoch) security.value = status
  }

  /**
   * A brand-new account (or one that never had secret storage) is set up at
   * its first sign-in on this device, with the password just typed.
   */
  async function encryptionStartUp(): Promise<void> {
    const asked = account.epoch
    await refreshSecurity()
    // Taken at once either way: an account that already has recovery has no
    // use for it, and it must not wait in memory for the next account.
    const password = deps.consumeSetupPassword()
    if (!(await client.isAccountUnencrypted())) return
    if (!password) return
    settingUp.value = true
    try {
      const code = await client.setupSecureBackup(password)
      // The code unlocks this account's history: never show it to the next one.
      if (asked !== account.epoch) return
      pendingRecoveryCode.value = code
      await refreshSecurity()
    } catch (err) {
      console.warn(
        '[security] automatic setup failed; manual setup available',
        (err as Error)?.message,
      )
    } finally {
      settingUp.value = false
    }
  }

  async function setupSecureBackup(password: string): Promise<string> {
    const asked = account.epoch
    const code = await client.setupSecureBackup(password)
    // Shown once, on the card that insists it is saved; never to another account.
    if (asked === account.epoch) pendingRecoveryCode.value = code
    await refreshSecurity()
    return code
  }

  async function restoreWithRecoveryKey(text: string): Promise<void> {
    await client.restoreWithRecoveryKey(text)
    await refreshSecurity()
    deps.timeline.reloadTimeline()
  }

  function dismissRecoveryCode(): void {
    pendingRecoveryCode.value = null
  }

  function noteIdentityChange(userId: string): void {
    if (!identityNoticeIds.value.includes(userId))
      identityNoticeIds.value = [...identityNoticeIds.value, userId]
  }

  function dismissIdentityNotice(userId: string): void {
    identityNoticeIds.value = identityNoticeIds.value.filter((id) => id !== userId)
  }

  function selfTrustChanged(): void {
    void refreshSecurity()
    for (const ms of TRUST_SETTLE_MS) account.timers.after(ms, () => void refreshSecurity())
  }

  function reset(): void {
    security.value = null
    pendingRecoveryCode.value = null
    settingUp.value = false
    identityNoticeIds.value = []
  }

  return {
    security,
    pendingRecoveryCode,
    settingUp,
    identityNoticeIds,
    identityNotices,
    refreshSecurity,
    encryptionStartUp,
    setupSecureBackup,
    restoreWithRecoveryKey,
    dismissRecoveryCode,
    noteIdentityChange,
    dismissIdentityNotice,
    selfTrustChanged,
    reset,
  }
}
