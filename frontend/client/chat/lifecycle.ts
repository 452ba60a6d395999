// A start and the reset that ends it: from one to the other the store follows
// one account's client, hearing what it reports.
import { computed, ref, type Ref } from 'vue'
import type { ClientEventHandlers, SessionRecord, RoomDto } from '../core'
import type { AccountScope } from './account'
import type { ChatClient } from './clientService'

export type LifecycleClient = Pick<ChatClient, 'startChat' | 'stopChat' | 'listenToClient'>

/** The part of the accounts store that a session's end and its new tokens reach. */
export interface SessionOwner {
  removeAccount(userId: string, expired: boolean): void
  logout(expired: boolean): void
  updateTokens(accessToken: string, refreshToken: string, userId: string): unknown
}

export function useLifecycle(
  client: LifecycleClient,
  deps: {
    account: AccountScope
    rooms: Ref<RoomDto[]>
    owner: () => SessionOwner
    /** What the slices do when the client service reports something. */
    handlers: ClientEventHandlers
    /** The account's own data opened before the client runs (its drafts). */
    opening: (userId: string) => void
    /** The first reads once the client runs. */
    started: () => void
    /** The client's first sync is prepared: its lists are complete. */
    prepared: () => void
    /** The window got the focus back: what the user now sees counts as read. */
    focused: () => void
    /** Every slice back to how it was before the first start. */
    resetSlices: () => void
  },
) {
  const { account } = deps
  const started = ref(false)
  const syncState = ref('')
  const startError = ref<string | null>(null)
  // The sync state moves on from PREPARED at once (to SYNCING), so "ready"
  // remembers that the first sync was prepared rather than reading the state.
  const preparedOnce = ref(false)
  const ready = computed(() => preparedOnce.value || deps.rooms.value.length > 0)

  let stopListening: (() => void) | null = null
  let removeFocusListener: (() => void) | null = null

  function syncChanged(state: string): void {
    syncState.value = state
    if (state === 'PREPARED' && !preparedOnce.value) {
      preparedOnce.value = true
      deps.prepared()
    }
  }

  function sessionExpired(): void {
    const userId = account.userId
    reset()
    const owner = deps.owner()
    if (userId) owner.removeAccount(userId, true)
    else owner.logout(true)
  }

  function tokensRefreshed(accessToken: string, refreshToken: string): void {
    if (account.userId) void deps.owner().updateTokens(accessToken, refreshToken, account.userId)
  }

  function askNotificationPermission(): void {
    if (
      typeof window !== 'undefined' &&
      typeof Notification !== 'undefined' &&
      Notification.permission === 'default'
    ) {
      void Notification.requestPermission().catch(() => undefined)
    }
  }

  function watchFocus(): void {
    if (typeof window === 'undefined') return
    const onFocus = () => deps.focused()
    window.addEventListener('focus', onFocus)
    removeFocusListener = () => window.removeEventListener('focus', onFocus)
  }

  async function start(session: SessionRecord): Promise<void> {
    if (started.value) return
    started.value = true
    startError.value = null
    account.userId = session.userId
    deps.opening(session.userId)
    const epoch = account.epoch
    stopListening = client.listenToClient({
      ...deps.handlers,
      onSync: syncChanged,
      onSessionExpired: sessionExpired,
      onTokensRefreshed: tokensRefreshed,
    })
    try {
      await client.startChat(session)
      // Reset while the client was starting: the rest belongs to no account now.
      if (epoch !== account.epoch) return
      askNotificationPermission()
      watchFocus()
      deps.started()
    } catch (err) {
      if (epoch === account.epoch) startError.value = (err as Error)?.message ?? String(err)
    }
  }

  function reset(): void {
    client.stopChat()
    stopListening?.()
    stopListening = null
    removeFocusListener?.()
    removeFocusListener = null
    account.timers.clear()
    account.epoch++
    started.value = false
    syncState.value = ''
    preparedOnce.value = false
    startError.value = null
    deps.resetSlices()
    account.userId = null
  }

  return { started, syncState, startError, preparedOnce, ready, start, reset }
}
