import { onBeforeUnmount, shallowRef } from 'vue'
import { useChatStore } from '@/client/chat'
import { UploadFailedError } from '@/client/chatClient'
import { safeFileName } from '@/client/media'
import { useUiStore } from '@/app/uiStore'

export interface PendingFile {
  file: File
  /** The name it goes out under: no folders, no control characters. */
  name: string
  /** A local address of the picture, empty for other files. */
  previewUrl: string
  /** Why it could not be sent, while it waits to be sent again or removed. */
  error?: string
}

export function disallowedFileText(name: string): string {
  return `"${name}" — that file type isn't allowed. You can change accepted types in Settings.`
}

/**
 * The one file waiting to go with the next send, and files sent straight from
 * the chooser. A file that never reached the server comes back here with the
 * reason; a message that failed after its upload shows in the message list.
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
    pending.value = { file, name: safeFileName(file.name), previewUrl }
    onAdded()
  }

  /** Keeps the pending file, saying why it cannot go as it is. */
  function refuse(error: string): void {
    if (pending.value) pending.value = { ...pending.value, error }
  }

  /** One chosen file waits for a caption; several go at once, the refused ones left out. */
  async function chosen(files: readonly File[]): Promise<void> {
    if (files.length === 1 && files[0]) return add(files[0])
    for (const file of files) {
      if (ui.isFileAllowed(file)) await sendFile(file)
    }
  }

  /** Sends a file; gives the error when it never reached the server (nothing was sent). */
  function sendFile(file: File, caption?: string): Promise<UploadFailedError | null> {
    return chat.sendFile(file, caption).then(
      () => null,
      (err: unknown) => (err instanceof UploadFailedError ? err : null),
    )
  }

  /** Hands the pending file over for sending and forgets it. */
  function take(): File | null {
    const file = pending.value?.file ?? null
    drop()
    return file
  }

  onBeforeUnmount(drop)

  return { pending, add, refuse, chosen, drop, take, sendFile }
}
