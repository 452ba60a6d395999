// What the profile card shows and does for the person whose id the ui store
// holds: their card and extras (answers for someone else are dropped), the
// copied handle, blocking, and a re-read once a verification completes.
import { onScopeDispose, ref, shallowRef, watch } from 'vue'
import {
  getUserCard,
  getUserCardExtras,
  setUserIgnored,
  type UserCardDto,
  type UserCardExtrasDto,
} from '@/client/chatClient'

export const COPIED_MS = 1200
/** Waits before each re-read after a verification: cross-signing settles over ~10 s. */
export const VERIFIED_RETRY_MS = [0, 600, 1500, 3000, 5000]

export function useProfileCard(options: {
  userId: () => string | null
  roomId: () => string | null
  verificationPhase: () => string | undefined
}) {
  const card = shallowRef<UserCardDto | null>(null)
  const extras = shallowRef<UserCardExtrasDto | null>(null)
  const copied = ref(false)
  const blocking = ref(false)
  let copiedTimer: ReturnType<typeof setTimeout> | undefined
  // Bumped whenever the person changes: every wait and answer checks it.
  let generation = 0

  const current = (asked: number) => asked === generation

  async function loadExtras(asked: number, userId: string): Promise<void> {
    try {
      const next = await getUserCardExtras(userId)
      if (current(asked)) extras.value = next
    } catch {
      // The placeholders stay.
    }
  }

  async function load(asked: number, userId: string): Promise<void> {
    try {
      const next = await getUserCard(userId, options.roomId() ?? undefined)
      if (current(asked)) card.value = next
    } catch {
      // The placeholders stay.
    }
    if (current(asked)) await loadExtras(asked, userId)
  }

  watch(
    options.userId,
    (userId) => {
      generation++
      card.value = null
      extras.value = null
      copied.value = false
      blocking.value = false
      clearTimeout(copiedTimer)
      if (userId) void load(generation, userId)
    },
    { immediate: true },
  )

  async function copyHandle(): Promise<void> {
    const userId = options.userId()
    if (!userId) return
    try {
      await navigator.clipboard.writeText(userId)
    } catch {
      return
    }
    copied.value = true
    clearTimeout(copiedTimer)
    copiedTimer = setTimeout(() => (copied.value = false), COPIED_MS)
  }

  /** Flips the ignore list entry; a refusal leaves the shown state as it was. */
  async function toggleBlocked(): Promise<void> {
    const shown = card.value
    if (!shown || blocking.value) return
    const asked = generation
    blocking.value = true
    try {
      await setUserIgnored(shown.userId, !shown.isIgnored)
      if (current(asked) && card.value) card.value = { ...card.value, isIgnored: !shown.isIgnored }
    } catch {
      // Unchanged.
    } finally {
      if (current(asked)) blocking.value = false
    }
  }

  const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

  async function rereadAfterVerification(asked: number, userId: string): Promise<void> {
    for (const ms of VERIFIED_RETRY_MS) {
      await wait(ms)
      if (!current(asked)) return
      await loadExtras(asked, userId)
      if (!current(asked) || extras.value?.verified === true) return
    }
  }

  watch(options.verificationPhase, (phase, before) => {
    const userId = options.userId()
    if (phase === 'done' && before !== 'done' && userId)
      void rereadAfterVerification(generation, userId)
  })

  onScopeDispose(() => {
    generation++
    clearTimeout(copiedTimer)
  })

  return { card, extras, copied, blocking, copyHandle, toggleBlocked }
}
