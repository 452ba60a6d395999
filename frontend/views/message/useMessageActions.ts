import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import type { MessageDto } from './messageTypes'

/** What a message offers its sender and the room, read from the plain record. */
export function messageAbilities(message: MessageDto) {
  const system = 'system' in message
  const chat = 'reactions' in message
  return {
    canReact: chat,
    // A placeholder's text is ours ("Decrypting…"), not the sender's.
    canCopy: chat,
    canReply: !system,
    canPin: !system,
    // Only text can be edited; a placeholder we cannot read has none to change.
    canEdit: chat && message.isMe && !message.attachment,
    canDelete: !system && message.isMe,
  }
}

/**
 * The actions the toolbar and the touch sheet share. Reactions and pins show
 * their result through the timeline; a pin refused by the server says so, as
 * nothing else would.
 */
export function useMessageActions(message: () => MessageDto) {
  const chat = useChatStore()
  const ui = useUiStore()

  function react(key: string): void {
    void chat.toggleReaction(message().id, key).catch(() => undefined)
  }

  function reply(): void {
    chat.setReplyTo(message())
  }

  async function togglePin(pinned: boolean): Promise<void> {
    const { id } = message()
    try {
      await (pinned ? chat.unpinMessage(id) : chat.pinMessage(id))
    } catch {
      await ui.showAlert(`Couldn't ${pinned ? 'unpin' : 'pin'} the message. Please try again.`)
    }
  }

  return { react, reply, togglePin }
}
