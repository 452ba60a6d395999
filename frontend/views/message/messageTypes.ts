import type { ChatMessageDto, MessageDto, ReactionDto } from '@/client/chatClient'

export type ChatMessage = ChatMessageDto
export type Reaction = ReactionDto
export type { MessageDto }

/** What the toolbar and the touch sheet know of a message's place. */
export interface MessageActionProps {
  message: MessageDto
  inThread: boolean
  canPin: boolean
  pinned: boolean
}
