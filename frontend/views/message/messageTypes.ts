import type { MessageDto } from '@/client/chatClient'

// The client's entry exports the list's union only; the parts of a row need
// its ordinary message, so it is picked out here by what only it carries.
export type ChatMessage = Extract<MessageDto, { reactions: unknown }>
export type Reaction = ChatMessage['reactions'][number]
export type { MessageDto }

/** What the toolbar and the touch sheet know of a message's place. */
export interface MessageActionProps {
  message: MessageDto
  inThread: boolean
  canPin: boolean
  pinned: boolean
}
