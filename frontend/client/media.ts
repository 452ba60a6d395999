import { EventType, Method, MsgType, type MatrixClient } from 'matrix-js-sdk'
import { escapeHtml, HTML_FORMAT, markdownToHtml } from './formatting'
import {
  decryptAttachment,
  encryptAttachment,
  toBase64,
  type EncryptedFileInfo,
} from './mediaCrypto'
import { uploadMedia, type UploadProgress } from './mediaUpload'
import { avatarHttpUrl } from './mediaUrls'
import { asRecord } from './roomRules'
import { getClient, homeserverUrl, requireClient } from './state'

export { uploadMedia, type UploadOptions, type UploadProgress } from './mediaUpload'

// Sending files and fetching media for display. The homeserver serves media
// only with the access token, so views never point at it directly: they get
// local object URLs (or small data URLs) made here from the fetched bytes.

export const DATA_URL_MAX_BYTES = 524_288
const ACCOUNT_AVATAR_SIZE = 96
/** An image that neither loads nor fails in this time is sent without its size. */
const IMAGE_DECODE_TIMEOUT_MS = 10_000
const OCTET_STREAM = 'application/octet-stream'

export type AttachmentMsgType = 'm.image' | 'm.video' | 'm.audio' | 'm.file'

export function msgtypeFor(mimetype: string): AttachmentMsgType {
  if (mimetype.startsWith('image/')) return MsgType.Image as 'm.image'
  if (mimetype.startsWith('video/')) return MsgType.Video as 'm.video'
  if (mimetype.startsWith('audio/')) return MsgType.Audio as 'm.audio'
  return MsgType.File as 'm.file'
}

/**
 * A file name that names only a file: no folders, no control characters. Used
 * for what we send and for what a download is saved as, since a name from
 * another user's message could otherwise point outside the chosen folder.
 */
export function safeFileName(name: string): string {
  const base = name.split(/[/\\]/).pop() ?? ''
  // eslint-disable-next-line no-control-regex
  const clean = base.replace(/[\u0000-\u001f\u007f]/g, '').trim()
  return clean === '' || clean === '.' || clean === '..' ? 'file' : clean
}

/**
 * The type an object URL is made with. A sender chooses the served type, and
 * a document type (HTML, XML, scripts) opened from an object URL would run as
 * this app; such bytes are handed out as opaque data, which views still save
 * but never render as a page. Pictures keep their type so they display (an
 * SVG inside an image element runs no script).
 */
export function inertType(served: string): string {
  const type = served.split(';')[0]!.trim().toLowerCase()
  return /^(image|video|audio)\/[a-z0-9.+-]+$/.test(type) ? type : OCTET_STREAM
}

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
  const info: AttachmentInfo = { mimetype, size: file.size }
  if (msgtypeFor(mimetype) === MsgType.Image) {
    const size = await imageSize(file)
    if (size) Object.assign(info, size)
  }
  const encrypted = room.hasEncryptionStateEvent()
  let content: Record<string, unknown>
  if (encrypted) {
    const { data, info: keys } = await encryptAttachment(await file.arrayBuffer())
    const url = await uploadMedia(new Blob([data]), {
      type: OCTET_STREAM,
      onProgress: options.onProgress,
    })
    content = attachmentContent({ name, caption, info, file: { ...keys, url } })
  } else {
    const url = await uploadMedia(file, { name, type: mimetype, onProgress: options.onProgress })
    content = attachmentContent({ name, caption, info, url })
  }
  // The content is checked by attachmentContent; the SDK's types are per msgtype.
  const response = await client.sendEvent(roomId, EventType.RoomMessage, content as never)
  return response.event_id
}

function sameOrigin(url: URL, base: string): boolean {
  try {
    return base !== '' && url.origin === new URL(base).origin
  } catch {
    return false
  }
}

/**
 * GETs media. The token goes only to the account's own homeserver, through
 * the client so an expired token is renewed; any other address is fetched
 * without it.
 */
async function fetchMedia(client: MatrixClient, address: string): Promise<Blob> {
  const url = new URL(address)
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new Error('Unsupported address')
  const base = homeserverUrl()
  if (!sameOrigin(url, base)) {
    return client.http.requestOtherUrl<Blob>(Method.Get, url, undefined, { rawResponseBody: true })
  }
  const query: Record<string, string> = {}
  url.searchParams.forEach((value, key) => (query[key] = value))
  return client.http.authedRequest<Blob>(Method.Get, url.pathname, query, undefined, {
    prefix: '',
    baseUrl: url.origin,
    rawResponseBody: true,
  })
}

// Object URLs of fetched media, for the whole run: every view that shows the
// same media shares one fetch and one URL. A pending fetch is shared too, so
// two avatars mounting together make one request. Failures are not kept.
const mediaMemory = new Map<string, Promise<string>>()

function memoryKey(url: string, file: Record<string, unknown> | null): string {
  if (!file) return url
  // Keyed by the whole decryption record, not the URL alone: anyone in the
  // room may post a record naming the same upload with another key or digest,
  // and its outcome must neither become nor borrow the genuine message's.
  const key = asRecord(file.key)?.k
  const hash = asRecord(file.hashes)?.sha256
  return `enc:${url}#${String(key)}:${String(file.iv)}:${String(hash)}`
}

async function loadObjectUrl(
  client: MatrixClient,
  url: string,
  file: Record<string, unknown> | null,
): Promise<string> {
  const blob = await fetchMedia(client, url)
  const bytes = file
    ? new Blob([await decryptAttachment(await blob.arrayBuffer(), file)])
    : new Blob([blob], { type: inertType(blob.type) })
  return URL.createObjectURL(bytes)
}

/** A local URL showing the media, or '' when it cannot be had. */
export async function loadAuthedMedia(url: string, encryptedFile?: unknown): Promise<string> {
  const client = getClient()
  if (!url || !client) return ''
  const file =
    encryptedFile === undefined || encryptedFile === null ? null : asRecord(encryptedFile)
  if (encryptedFile !== undefined && encryptedFile !== null && !file) return ''
  const key = memoryKey(url, file)
  let entry = mediaMemory.get(key)
  if (!entry) {
    entry = loadObjectUrl(client, url, file)
    mediaMemory.set(key, entry)
  }
  try {
    return await entry
  } catch {
    if (mediaMemory.get(key) === entry) mediaMemory.delete(key)
    return ''
  }
}

/** Small media as a data URL, which survives a reload; '' for anything larger. */
export async function fetchMediaDataUrl(url: string): Promise<string> {
  const client = getClient()
  if (!url || !client) return ''
  try {
    const blob = await fetchMedia(client, url)
    if (blob.size > DATA_URL_MAX_BYTES) return ''
    const bytes = new Uint8Array(await blob.arrayBuffer())
    return `data:${inertType(blob.type)};base64,${toBase64(bytes, true)}`
  } catch {
    return ''
  }
}

/** A user's avatar thumbnail for the account switcher, which shows it before any client starts. */
export async function fetchAccountAvatarDataUrl(userId: string): Promise<string> {
  const client = getClient()
  if (!client) return ''
  try {
    const profile = asRecord(await client.getProfileInfo(userId))
    const mxc = profile?.avatar_url
    if (typeof mxc !== 'string' || !mxc) return ''
    return await fetchMediaDataUrl(avatarHttpUrl(mxc, ACCOUNT_AVATAR_SIZE) ?? '')
  } catch {
    return ''
  }
}
