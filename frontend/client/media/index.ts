export {
  fetchAccountAvatarDataUrl,
  fetchMediaDataUrl,
  loadAuthedMedia,
  msgtypeFor,
  OCTET_STREAM,
  safeFileName,
  assertUploadable,
  uploadLimit,
  uploadMedia,
  type UploadProgress,
} from './media'
export { encryptAttachment, type EncryptedFileInfo } from './mediaCrypto'
export { getLinkPreview, PREVIEW_URLS_TYPE, roomPreviewsEnabled } from './linkPreviews'
export { avatarHttpUrl, mediaHttpUrl } from './mediaUrls'
