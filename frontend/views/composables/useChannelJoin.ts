import { readonly, ref, type Ref } from 'vue'
import { useChatStore } from '@/client/chat'

export interface UseChannelJoinReturn {
  /** The channel being joined, if any. */
  joining: Readonly<Ref<string | null>>
  join(roomId: string): Promise<void>
}

/**
 * Joining a space's channel from a Discover list: one join at a time, and a
 * second click meanwhile is ignored. A failed join only ends the "Joining…"
 * state; the channel stays on offer.
 */
export function useChannelJoin(): UseChannelJoinReturn {
  const chat = useChatStore()
  const joining = ref<string | null>(null)

  async function join(roomId: string): Promise<void> {
    if (joining.value) return
    joining.value = roomId
    try {
      await chat.joinSpaceChannel(roomId)
    } catch {
      // Nothing to undo but the button's state.
    } finally {
      joining.value = null
    }
  }

  return { joining: readonly(joining), join }
}
