import { EventType, MsgType } from 'matrix-js-sdk'
import { escapeHtml, HTML_FORMAT, markdownToHtml } from './formatting'
import {
  assertUploadable,
  encryptAttachment,
  type EncryptedFileInfo,
  msgtypeFor,
  OCTET_STREAM,
  safeFileName,
  uploadMedia,
  type UploadProgress,
} from '../media'
import { errcodeOf, requireClient, sendRoomEvent } from '../core'

// Sending a file as a message: its content record, its size as the browser
// decodes it, and the upload (encrypted first in an encrypted room).

/** An image that neither loads nor fails in this time is sent without its size. */
const IMAGE_DECODE_TIMEOUT_MS = 10_000

export interface AttachmentInfo {
  mimetype: string
  size: number
  w?: number
  h?: number
}

export interface AttachmentSource {
  name: string
  caption?: string
  info: AttachmentInfo
  url?: string
  file?: EncryptedFileInfo & { url: string }
}

/** The message content of an attachment, its fields in the order other clients expect. */
export function attachmentContent(source: AttachmentSource): Record<string, unknown> {
  const caption = source.caption?.trim() ?? ''
  const content: Record<string, unknown> = {
    msgtype: msgtypeFor(source.info.mimetype),
    body: caption || source.name,
  }
  if (caption) {
    content.filename = source.name
    const html = markdownToHtml(caption)
    if (html !== escapeHtml(caption)) {
      content.format = HTML_FORMAT
      content.formatted_body = html
    }
  }
  if (source.file) content.file = source.file
  else content.url = source.url
  content.info = { ...source.info }
  return content
}

async function imageSize(file: Blob): Promise<{ w: number; h: number } | null> {
  if (typeof Image === 'undefined' || typeof URL.createObjectURL !== 'function') return null
  const url = URL.createObjectURL(file)
  try {
    return await new Promise((resolve, reject) => {
      const img = new Image()
      const timer = setTimeout(
        () => reject(new Error('image load failed')),
        IMAGE_DECODE_TIMEOUT_MS,
      )
      img.onload = () => {
        clearTimeout(timer)
        const w = img.naturalWidth
        const h = img.naturalHeight
        resolve(w > 0 && h > 0 ? { w, h } : null)
      }
      img.onerror = () => {
        clearTimeout(timer)
        reject(new Error('image load failed'))
      }
      img.src = url
    })
  } catch {
    return null
  } finally {
    URL.revokeObjectURL(url)
  }
}

/**
 * The file did not reach the server, so no message went out: unlike a failed
 * send, which stays in the list to be retried, this leaves nothing behind.
 * Carries the server's errcode when it gave one (M_TOO_LARGE).
 */
export class UploadFailedError extends Error {
  readonly errcode: string | undefined
  /** The server's answer, as on the error it stands for (callers tell a refusal by it). */
  readonly httpStatus: number | undefined

  constructor(override readonly cause: unknown) {
    super(cause instanceof Error ? cause.message : 'Upload failed')
    this.name = 'UploadFailedError'
    this.errcode = errcodeOf(cause)
    const status = (cause as { httpStatus?: unknown } | null)?.httpStatus
    this.httpStatus = typeof status === 'number' ? status : undefined
  }
}

/** A step of getting the file to the server; its failure means nothing was sent. */
async function uploading<T>(step: () => Promise<T>): Promise<T> {
  try {
    return await step()
  } catch (err) {
    throw new UploadFailedError(err)
  }
}

export interface SendAttachmentOptions {
  /** Called as the bytes go out; `total` is the size being uploaded. */
  onProgress?: (progress: UploadProgress) => void
}

/**
 * Sends a file as a message, encrypting it first when the room is encrypted.
 * A room sync has not brought yet gets nothing: without its state we cannot
 * tell whether it is encrypted, and guessing wrong would upload in the clear.
 */
export async function sendAttachment(
  roomId: string,
  file: File,
  caption?: string,
  options: SendAttachmentOptions = {},
): Promise<string | undefined> {
  const client = requireClient()
  const room = client.getRoom(roomId)
  if (!room) return undefined
  const mimetype = file.type || OCTET_STREAM
  const name = safeFileName(file.name)
  // A file over the server's limit is refused before it is read or decoded.
  await uploading(() => assertUploadable(file.size))
  const info: AttachmentInfo = { mimetype, size: file.size }
  if (msgtypeFor(mimetype) === MsgType.Image) {
    const size = await imageSize(file)
    if (size) Object.assign(info, size)
  }
  const encrypted = room.hasEncryptionStateEvent()
  let content: Record<string, unknown>
  if (encrypted) {
    const { data, info: keys } = await encryptAttachment(await file.arrayBuffer())
    const url = await uploading(() =>
      uploadMedia(new Blob([data]), { type: OCTET_STREAM, onProgress: options.onProgress }),
    )
    content = attachmentContent({ name, caption, info, file: { ...keys, url } })
  } else {
    const url = await uploading(() =>
      uploadMedia(file, { name, type: mimetype, onProgress: options.onProgress }),
    )
    content = attachmentContent({ name, caption, info, url })
  }
  // The content is checked by attachmentContent; the SDK's types are per msgtype.
  const response = await sendRoomEvent(client, roomId, (txnId) =>
    client.sendEvent(roomId, EventType.RoomMessage, content as never, txnId),
  )
  return response.event_id
}
