import type { Editor, JSONContent } from '@tiptap/core'
import { onBeforeUnmount, ref, type ShallowRef, watch } from 'vue'
import { useChatStore } from '@/client/chat'

const SAVE_DELAY_MS = 400

function documentOf(draft: string): JSONContent {
  try {
    const parsed: unknown = JSON.parse(draft)
    if (parsed && typeof parsed === 'object' && (parsed as JSONContent).type === 'doc')
      return parsed as JSONContent
  } catch {
    // Not a document: kept as the plain text it is.
  }
  return { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: draft }] }] }
}

/**
 * Keeps the unsent document of each room in the chat store: saved shortly
 * after the last change, swapped when the selected room changes, and saved
 * once more when the composer goes away.
 */
export function useDrafts(editor: Readonly<ShallowRef<Editor | undefined>>, enabled: boolean) {
  const chat = useChatStore()
  let timer: ReturnType<typeof setTimeout> | null = null
  /** The storage refused the open room's draft: it lasts only while the app runs. */
  const notKept = ref(false)

  function cancel(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function save(roomId: string | null): void {
    const e = editor.value
    if (!enabled || !roomId || !e) return
    const kept = chat.setDraft(roomId, e.isEmpty ? '' : JSON.stringify(e.getJSON()))
    if (roomId === chat.activeRoomId) notKept.value = !kept
  }

  function load(roomId: string | null): void {
    const e = editor.value
    if (!enabled || !e) return
    const draft = roomId ? chat.getDraft(roomId) : null
    if (draft) e.commands.setContent(documentOf(draft), { emitUpdate: false })
    else e.commands.clearContent(false)
    notKept.value = false
  }

  function changed(): void {
    if (!enabled) return
    cancel()
    const roomId = chat.activeRoomId
    timer = setTimeout(() => {
      timer = null
      save(roomId)
    }, SAVE_DELAY_MS)
  }

  function cleared(): void {
    cancel()
    if (enabled && chat.activeRoomId) chat.setDraft(chat.activeRoomId, '')
    notKept.value = false
  }

  watch(
    () => chat.activeRoomId,
    (next, previous) => {
      if (!enabled) return
      cancel()
      save(previous)
      load(next)
    },
  )

  onBeforeUnmount(() => {
    cancel()
    save(chat.activeRoomId)
  })

  return { loadCurrent: () => load(chat.activeRoomId), changed, cleared, notKept }
}
