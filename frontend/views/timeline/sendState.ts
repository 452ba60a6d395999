import type { MessageDto } from '@/client/chatClient'

/** Store actions for a message that did not reach the server: `retrySend` and `cancelSend`. */
export type SendAction = 'retry' | 'cancel'

export interface SendState {
  /** Drawn faded while it is on its way. */
  dimmed: boolean
  /** Words beside the time in the header. */
  headerNote: string
  /** The notice under a failed message, with what can be done about it. */
  failure: { text: string; actions: readonly { label: string; action: SendAction }[] } | null
}

const SENT: SendState = { dimmed: false, headerNote: '', failure: null }
const SENDING: SendState = { dimmed: true, headerNote: 'sending…', failure: null }
const FAILED: SendState = {
  dimmed: false,
  headerNote: '',
  failure: {
    text: "⚠ Message didn't send.",
    // Deleting a message that never left only drops this device's copy.
    actions: [
      { label: 'Retry', action: 'retry' },
      { label: 'Delete', action: 'cancel' },
    ],
  },
}

/** How a message shows where it is on the way to the server. */
export function sendStateOf(message: MessageDto): SendState {
  const status = 'status' in message ? message.status : undefined
  if (status === 'sending') return SENDING
  if (status === 'failed') return FAILED
  return SENT
}
