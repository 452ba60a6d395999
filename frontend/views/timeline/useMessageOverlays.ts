import { reactive } from 'vue'
import type { ChatMessageDto } from '@/client/chatClient'
import { useChatStore } from '@/client/chat'
import { pickerBelowOrAbove, pickerNearBottomCentre } from '@/views/message/pickerPosition'

// A press outside the open picker closes it before the click lands; a click
// on the same message's button within this time is that same press, which
// must leave the picker closed rather than open it again.
const SAME_PRESS_MS = 400

/**
 * What floats over the list, one of each at a time: the reaction picker, the
 * phone's message sheet, the delete confirmation, and the message being
 * edited in place.
 */
export function useMessageOverlays() {
  const chat = useChatStore()
  let lastClosed = { id: '', at: 0 }

  const state = reactive({
    picker: null as { messageId: string; top: number; left: number } | null,
    sheetMessage: null as ChatMessageDto | null,
    deletingId: null as string | null,
    editingId: null as string | null,

    openPicker(message: ChatMessageDto, button: HTMLElement): void {
      const sameAgain =
        lastClosed.id === message.id && performance.now() - lastClosed.at < SAME_PRESS_MS
      if (state.picker?.messageId === message.id || sameAgain) {
        state.closePicker()
        return
      }
      const win = { width: window.innerWidth, height: window.innerHeight }
      state.picker = {
        messageId: message.id,
        ...pickerBelowOrAbove(button.getBoundingClientRect(), win),
      }
    },
    openPickerNearBottom(message: ChatMessageDto): void {
      const win = { width: window.innerWidth, height: window.innerHeight }
      state.picker = { messageId: message.id, ...pickerNearBottomCentre(win) }
    },
    closePicker(): void {
      if (state.picker) lastClosed = { id: state.picker.messageId, at: performance.now() }
      state.picker = null
    },
    pick(emoji: string): void {
      const id = state.picker?.messageId
      state.picker = null
      if (id) void chat.toggleReaction(id, emoji)
    },
    openSheet(message: ChatMessageDto): void {
      state.sheetMessage = message
    },
    closeSheet(): void {
      state.sheetMessage = null
    },
    startEdit(message: ChatMessageDto): void {
      state.editingId = message.id
    },
    endEdit(): void {
      state.editingId = null
    },
    askDelete(message: ChatMessageDto): void {
      state.deletingId = message.id
    },
    cancelDelete(): void {
      state.deletingId = null
    },
    confirmDelete(): void {
      const id = state.deletingId
      state.deletingId = null
      if (id) void chat.deleteMessage(id)
    },
  })
  return state
}

export type MessageOverlays = ReturnType<typeof useMessageOverlays>
