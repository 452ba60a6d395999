export type { AttachmentDto, EncryptedFileDto } from '@/client/chatClient'
