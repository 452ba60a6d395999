export { sendAttachment, type SendAttachmentOptions, UploadFailedError } from './attachments'
export { buildMessageContent, markdownToHtml } from './formatting'
export {
  isGone,
  isUnsent,
  relatesTo,
  type AttachmentDto,
  type ChatMessageDto,
  type EncryptedFileDto,
  type MessageDto,
  type ReactionDto,
} from './messageDto'
export {
  getPinnedMessages,
  getReadUpTo,
  listMessages,
  loadOlderMessages,
  getReadPosition,
  isBeforeLoaded,
} from './messages'
export { dropDeliveredEcho } from './restoredEchoes'
export {
  cancelSend,
  deleteMessage,
  editMessage,
  markRead,
  messageOverLimit,
  retrySend,
  sendMessage,
  sendReply,
  sendTyping,
  toggleReaction,
} from './sending'
export { MessageTooLargeError } from './messageSize'
