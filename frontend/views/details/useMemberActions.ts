import { computed } from 'vue'
import { useAuthStore } from '@/accounts/authStore'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import type { MemberDto } from '@/client/core'
import {
  adminConfirmText,
  asksBeforeLevel,
  BAN_CONFIRM,
  KICK_CONFIRM,
  LEVEL_OF,
  type MemberAction,
} from './memberRules'

/**
 * Carries out a member menu entry: asks where the entry is dangerous or cannot
 * be undone, then calls the store. Failures reach the caller; the store
 * re-reads the details after each success.
 */
export function useMemberActions(phone: () => boolean) {
  const chat = useChatStore()
  const ui = useUiStore()
  const auth = useAuthStore()
  const myUserId = computed(() => auth.session?.userId ?? '')

  async function setLevel(member: MemberDto, level: number): Promise<void> {
    if (asksBeforeLevel(level, member.userId, myUserId.value)) {
      const sure = await ui.showConfirm(adminConfirmText(member.displayName), {
        title: 'Make admin',
        confirmLabel: 'Make admin',
      })
      if (!sure) return
    }
    await chat.setMemberPowerLevel(member.userId, level)
  }

  async function run(action: MemberAction, member: MemberDto): Promise<void> {
    if (action === 'kick') {
      const sure = await ui.showConfirm(KICK_CONFIRM[phone() ? 'phone' : 'desktop'], {
        confirmLabel: 'Remove',
        danger: true,
      })
      if (sure) await chat.kickMember(member.userId)
    } else if (action === 'ban') {
      const sure = await ui.showConfirm(BAN_CONFIRM, { confirmLabel: 'Ban', danger: true })
      if (sure) await chat.banMember(member.userId)
    } else {
      await setLevel(member, LEVEL_OF[action])
    }
  }

  return { run, myUserId }
}
