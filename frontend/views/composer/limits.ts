import { formatFileSize } from '@/views/media/fileSize'

// What the composer says when something cannot go as it is. The text stays in
// the box and the file stays attached, so nothing is lost while the person
// decides what to do.

export function tooLongText(bytes: number): string {
  const kb = Math.ceil(bytes / 1024)
  return `This message is too long to send — about ${kb} KB; the limit is 64 KB. Split it or send it as a file.`
}

export function captionTooLongText(bytes: number): string {
  const kb = Math.ceil(bytes / 1024)
  return `This caption is too long to send — about ${kb} KB; the limit is 64 KB. Shorten it, then send.`
}

export function fileTooLargeText(size: number, limit: number): string {
  const [shown, most] = [formatFileSize(size), formatFileSize(limit)]
  // Sizes read alike when the file is only a little over.
  const over = shown === most ? `just over ${shown}` : shown
  return `This file is too large to send — ${over}; your server takes files up to ${most}.`
}

export const UPLOAD_FAILED_TEXT =
  'This file couldn’t be uploaded, so nothing was sent. Try sending it again.'

export const DRAFT_NOT_KEPT_TEXT =
  'This draft is too large to keep if you close the app — send it, or copy it somewhere safe.'

/** The name of the text file a too-long message can be sent as. */
export const LONG_MESSAGE_FILE_NAME = 'message.txt'
