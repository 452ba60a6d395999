import { onBeforeUnmount, onMounted, readonly, ref, type Ref } from 'vue'

export const TAB_CHANNEL = 'velmo-tab-guard'
const PROBE_MS = 350

type GuardType = 'hello' | 'present' | 'takeover' | 'bye'
interface GuardMessage {
  type: GuardType
  id: string
}

export interface UseTabGuardReturn {
  isDuplicate: Readonly<Ref<boolean>>
  useHere: () => void
}

function newTabId(): string {
  let suffix = ''
  for (let i = 0; i < 6; i++) suffix += Math.floor(Math.random() * 36).toString(36)
  return `${Date.now().toString(36)}-${suffix}`
}

/**
 * Keeps the product running in one tab at a time, so only one tab syncs, rings
 * and plays sounds. Tabs talk over a broadcast channel; there is no lock, so
 * the worst case of two simultaneous starts is two duplicates, either of which
 * the user can take over.
 */
export function useTabGuard(): UseTabGuardReturn {
  const isDuplicate = ref(false)
  const id = newTabId()
  let owner = true
  let channel: BroadcastChannel | null = null
  let probeTimer: ReturnType<typeof setTimeout> | null = null
  let presentSeen = false

  const send = (type: GuardType) => channel?.postMessage({ type, id } satisfies GuardMessage)

  function probe(): void {
    presentSeen = false
    send('hello')
    if (probeTimer) clearTimeout(probeTimer)
    probeTimer = setTimeout(() => {
      probeTimer = null
      if (!presentSeen) {
        owner = true
        isDuplicate.value = false
      }
    }, PROBE_MS)
  }

  function onMessage(event: MessageEvent<unknown>): void {
    const msg = event.data as Partial<GuardMessage> | null
    if (!msg || typeof msg !== 'object' || !msg.type || msg.id === id) return
    switch (msg.type) {
      case 'hello':
        if (owner) send('present')
        break
      case 'present':
      case 'takeover':
        presentSeen = true
        owner = false
        isDuplicate.value = true
        break
      case 'bye':
        if (isDuplicate.value) probe()
        break
    }
  }

  function onPageHide(): void {
    if (owner) send('bye')
  }

  onMounted(() => {
    if (typeof BroadcastChannel === 'undefined') return
    channel = new BroadcastChannel(TAB_CHANNEL)
    channel.addEventListener('message', onMessage)
    window.addEventListener('pagehide', onPageHide)
    send('hello')
  })

  onBeforeUnmount(() => {
    if (!channel) return
    onPageHide()
    if (probeTimer) clearTimeout(probeTimer)
    window.removeEventListener('pagehide', onPageHide)
    channel.removeEventListener('message', onMessage)
    channel.close()
    channel = null
  })

  function useHere(): void {
    owner = true
    isDuplicate.value = false
    send('takeover')
  }

  return { isDuplicate: readonly(isDuplicate), useHere }
}
