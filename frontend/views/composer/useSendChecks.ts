import { ref } from 'vue'
import { useChatStore } from '@/client/chat'
import { captionTooLongText, fileTooLargeText, tooLongText } from './limits'

export interface TextNotice {
  text: string
  /** Whether sending the text as a file is offered instead. */
  offerFile: boolean
}

/**
 * What would be refused is found before anything is sent or cleared: a file
 * over the server's upload limit, text too large for one message. The reason
 * shows beside what stays in the composer.
 */
export function useSendChecks(refuseFile: (reason: string) => void) {
  const chat = useChatStore()
  const notice = ref<TextNotice | null>(null)

  /** Whether the text (and file) can go; when not, says why. */
  async function check(text: string, file: File | null): Promise<boolean> {
    notice.value = null
    if (file) {
      const limit = await chat.uploadLimit()
      if (limit !== null && file.size > limit) {
        refuseFile(fileTooLargeText(file.size, limit))
        return false
      }
    }
    const over = text ? await chat.messageOverLimit(text) : null
    if (over === null) return true
    notice.value = file
      ? { text: captionTooLongText(over), offerFile: false }
      : { text: tooLongText(over), offerFile: true }
    return false
  }

  return { notice, check, clear: () => (notice.value = null) }
}
