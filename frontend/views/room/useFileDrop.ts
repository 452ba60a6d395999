import { ref } from 'vue'
import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'
import { disallowedFileText } from '../composer/attachments'

/** Files dragged from outside carry the "Files" type; text or links dragged within the page do not. */
function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files')
}

/**
 * Files dropped anywhere on the conversation go straight out, without a
 * caption, in the order they were dropped. A refused type is named in an
 * alert; the alerts follow one another, and the other files do not wait for them.
 */
export function useFileDrop() {
  const chat = useChatStore()
  const ui = useUiStore()
  const dragging = ref(false)

  function over(event: DragEvent): void {
    if (!carriesFiles(event)) return
    event.preventDefault()
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy'
    dragging.value = true
  }

  // Moving between children of the pane fires leave events too; only a leave
  // to nothing (out of the window) or to somewhere outside the pane ends it.
  function leave(event: DragEvent): void {
    const pane = event.currentTarget as Node | null
    const to = event.relatedTarget as Node | null
    if (!to || !pane?.contains(to)) dragging.value = false
  }

  /** Where nothing can take files: the browser must not open the file in place of the app. */
  function refuse(event: DragEvent): void {
    if (!carriesFiles(event)) return
    event.preventDefault()
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none'
  }

  async function sendAll(files: readonly File[]): Promise<void> {
    let alerts = Promise.resolve()
    for (const file of files) {
      if (!ui.isFileAllowed(file)) {
        alerts = alerts.then(() => ui.showAlert(disallowedFileText(file.name)))
        continue
      }
      // Upload failures show on the message itself.
      await chat.sendFile(file).catch(() => undefined)
    }
    await alerts
  }

  function drop(event: DragEvent): Promise<void> {
    dragging.value = false
    if (!carriesFiles(event)) return Promise.resolve()
    event.preventDefault()
    return sendAll(Array.from(event.dataTransfer?.files ?? []))
  }

  return { dragging, over, leave, drop, refuse }
}
