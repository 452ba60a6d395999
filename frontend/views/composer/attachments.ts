import { onBeforeUnmount, shallowRef } from 'vue'
import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'

export interface PendingFile {
  file: File
  /** A local address of the picture, empty for other files. */
  previewUrl: string
}

export function disallowedFileText(name: string): string {
  return `"${name}" — that file type isn't allowed. You can change accepted types in Settings.`
}

/**
 * The one file waiting to go with the next send, and files sent straight from
 * the chooser. Upload failures show in the message list, not here.
 */
export function useAttachments(onAdded: () => void) {
  const chat = useChatStore()
  const ui = useUiStore()
  const pending = shallowRef<PendingFile | null>(null)

  function drop(): void {
    if (pending.value?.previewUrl) URL.revokeObjectURL(pending.value.previewUrl)
    pending.value = null
  }

  function add(file: File): void {
    if (!ui.isFileAllowed(file)) {
      void ui.showAlert(disallowedFileText(file.name))
      return
    }
    drop()
    const previewUrl = file.type.startsWith('image/') ? URL.createObjectURL(file) : ''
    pending.value = { file, previewUrl }
    onAdded()
  }

  /** One chosen file waits for a caption; several go at once, the refused ones left out. */
  async function chosen(files: readonly File[]): Promise<void> {
    if (files.length === 1 && files[0]) return add(files[0])
    for (const file of files) {
      if (ui.isFileAllowed(file)) await sendFile(file)
    }
  }

  function sendFile(file: File, caption?: string): Promise<void> {
    return chat.sendFile(file, caption).catch(() => {})
  }

  /** Hands the pending file over for sending and forgets it. */
  function take(): File | null {
    const file = pending.value?.file ?? null
    drop()
    return file
  }

  onBeforeUnmount(drop)

  return { pending, add, chosen, drop, take, sendFile }
}
