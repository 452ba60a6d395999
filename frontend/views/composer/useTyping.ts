import { useChatStore } from '@/client/chat'

const NOTICE_INTERVAL_MS = 3000

/**
 * Typing notices of one composer: at most one "typing" every few seconds
 * while there is text. Stopping to type sends nothing; the server lets the
 * notice lapse on its own.
 */
export function useTyping() {
  const chat = useChatStore()
  let lastNotice = Number.NEGATIVE_INFINITY

  // A lost notice only costs the others a moment of "is typing".
  const notify = (typing: boolean) => void chat.sendTyping(typing).catch(() => {})

  function changed(isEmpty: boolean): void {
    if (isEmpty) return
    const now = Date.now()
    if (now - lastNotice < NOTICE_INTERVAL_MS) return
    lastNotice = now
    notify(true)
  }

  /** After a send: stop the notice, and let the next keystroke notify at once. */
  function sent(): void {
    lastNotice = Number.NEGATIVE_INFINITY
    notify(false)
  }

  return { changed, sent }
}
