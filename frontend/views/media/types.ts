import type { MessageDto } from '@/client/chatClient'

// The client service names these records only inside its timeline domain;
// views reach them through the message that carries them.
type ChatMessage = Extract<MessageDto, { mentionsMe: boolean }>
export type AttachmentDto = NonNullable<ChatMessage['attachment']>
export type EncryptedFileDto = NonNullable<AttachmentDto['encrypted']>
