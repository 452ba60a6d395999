import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'

const PRIVATE_ROOM = 'This conversation is private — you need an invite to join.'

function membersText(count: number | undefined): string {
  if (typeof count !== 'number') return ''
  return `${count} ${count === 1 ? 'member' : 'members'}`
}

/**
 * Opens a conversation a message linked to by id or alias: straight away when
 * it is one of ours, otherwise after asking whether to join it.
 */
export async function openLinkedRoom(identifier: string, fallbackName: string): Promise<void> {
  const chat = useChatStore()
  const ui = useUiStore()
  const known = (id: string) => chat.rooms.some((r) => r.id === id && !r.pendingInvite)
  if (identifier.startsWith('!') && known(identifier)) {
    chat.selectRoom(identifier)
    return
  }
  const preview = await chat.getRoomPreview(identifier).catch(() => null)
  if (preview && known(preview.id)) {
    chat.selectRoom(preview.id)
    return
  }
  const name = preview?.name || fallbackName || 'this conversation'
  const message = preview
    ? [preview.topic ?? '', membersText(preview.memberCount)].filter(Boolean).join('\n\n')
    : 'You’ll join it if it’s public.'
  const yes = await ui.showConfirm(message, { title: `Join ${name}?`, confirmLabel: 'Join' })
  if (!yes) return
  try {
    await chat.joinPublicRoom(preview?.id ?? identifier)
  } catch {
    await ui.showAlert(PRIVATE_ROOM)
  }
}
