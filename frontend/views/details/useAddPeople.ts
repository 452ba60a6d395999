import { computed, onScopeDispose, ref, watch } from 'vue'
import { useAuthStore } from '@/accounts/authStore'
import { useChatStore } from '@/client/chat'
import type { UserHitDto } from '@/client/core'
import { groupInvitees, groupSize, newcomers } from './memberRules'

/** Quiet time after the last keystroke before the directory is asked. */
export const SEARCH_DELAY_MS = 220
const MIN_QUERY = 2

/**
 * The state of one add-people panel: search, invitations sent from it, and
 * the people chosen for a new group (direct messages). It lives as long as
 * the panel does, so closing the panel forgets all of it.
 */
export function useAddPeople(options: { onGroupStarted: () => void }) {
  const chat = useChatStore()
  const auth = useAuthStore()
  const query = ref('')
  const results = ref<UserHitDto[]>([])
  /** A search for the current query has answered. */
  const searched = ref(false)
  const invited = ref<string[]>([])
  const selected = ref<UserHitDto[]>([])
  const groupName = ref('')
  const creating = ref(false)

  let timer: ReturnType<typeof setTimeout> | null = null
  // Only the answer to the latest query may land: typing on outruns the server.
  let asked = 0

  watch(query, (text) => {
    if (timer) clearTimeout(timer)
    const term = text.trim()
    asked++
    searched.value = false
    if (term.length < MIN_QUERY) {
      results.value = []
      return
    }
    const mine = asked
    timer = setTimeout(async () => {
      const hits = await chat.searchPeople(term).catch(() => [] as UserHitDto[])
      if (mine !== asked) return
      results.value = newcomers(hits, chat.details?.members ?? [])
      searched.value = true
    }, SEARCH_DELAY_MS)
  })
  onScopeDispose(() => {
    if (timer) clearTimeout(timer)
    asked++
  })

  const noneFound = computed(() => searched.value && results.value.length === 0)
  const isSelected = (userId: string) => selected.value.some((p) => p.userId === userId)
  const peopleInGroup = computed(() =>
    groupSize(selected.value.length, chat.details?.memberCount ?? 0),
  )

  async function invite(userId: string): Promise<void> {
    if (invited.value.includes(userId)) return
    invited.value = [...invited.value, userId]
    try {
      await chat.inviteMember(userId)
    } catch (err) {
      invited.value = invited.value.filter((id) => id !== userId)
      throw err
    }
  }

  function toggle(person: UserHitDto): void {
    selected.value = isSelected(person.userId)
      ? selected.value.filter((p) => p.userId !== person.userId)
      : [...selected.value, person]
  }

  async function startGroup(): Promise<void> {
    if (creating.value || selected.value.length === 0) return
    creating.value = true
    try {
      const ids = groupInvitees(
        chat.details?.members ?? [],
        auth.session?.userId ?? '',
        selected.value.map((p) => p.userId),
      )
      await chat.createGroup(ids, groupName.value.trim() || undefined)
      options.onGroupStarted()
    } finally {
      creating.value = false
    }
  }

  return {
    query,
    results,
    noneFound,
    invited,
    selected,
    groupName,
    creating,
    peopleInGroup,
    isSelected,
    invite,
    toggle,
    startGroup,
  }
}

export type AddPeopleState = ReturnType<typeof useAddPeople>
