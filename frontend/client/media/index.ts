export {
  fetchAccountAvatarDataUrl,
  fetchMediaDataUrl,
  loadAuthedMedia,
  msgtypeFor,
  OCTET_STREAM,
  safeFileName,
  uploadMedia,
  type UploadProgress,
} from './media'
export { encryptAttachment, type EncryptedFileInfo } from './mediaCrypto'
export { avatarHttpUrl, mediaHttpUrl } from './mediaUrls'
