import { Method, MsgType, type MatrixClient } from 'matrix-js-sdk'
import { decryptAttachment, toBase64 } from './mediaCrypto'
import { avatarHttpUrl } from './mediaUrls'
import { asRecord, getClient, homeserverUrl } from '../core'

export {
  assertUploadable,
  uploadLimit,
  uploadMedia,
  type UploadOptions,
  type UploadProgress,
} from './mediaUpload'

// Fetching media for display. The homeserver serves media
// only with the access token, so views never point at it directly: they get
// local object URLs (or small data URLs) made here from the fetched bytes.

export const DATA_URL_MAX_BYTES = 524_288
const ACCOUNT_AVATAR_SIZE = 96
export const OCTET_STREAM = 'application/octet-stream'

export type AttachmentMsgType = 'm.image' | 'm.video' | 'm.audio' | 'm.file'

export function msgtypeFor(mimetype: string): AttachmentMsgType {
  if (mimetype.startsWith('image/')) return MsgType.Image as 'm.image'
  if (mimetype.startsWith('video/')) return MsgType.Video as 'm.video'
  if (mimetype.startsWith('audio/')) return MsgType.Audio as 'm.audio'
  return MsgType.File as 'm.file'
}

// Control characters, and the invisible marks that reorder text: "gpj.exe"
// behind a right-to-left override reads as a picture's name.
// eslint-disable-next-line no-control-regex
const UNSAFE_IN_NAMES = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g

/**
 * A file name that names only a file: no folders, no control characters. Used
 * for what we send and for what a download is saved as, since a name from
 * another user's message could otherwise point outside the chosen folder.
 */
export function safeFileName(name: string): string {
  const base = name.split(/[/\\]/).pop() ?? ''
  const clean = base.replace(UNSAFE_IN_NAMES, '').trim()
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
// Entries belong to the account that fetched them: two accounts on one server
// may not be allowed the same media, and decrypted bytes are one account's.
const mediaMemory = new Map<string, Promise<string>>()

function memoryKey(
  account: string,
  url: string,
  file: Record<string, unknown> | null,
  type: string,
): string {
  if (!file) return `${account} ${url}`
  // Keyed by the whole decryption record, not the URL alone: anyone in the
  // room may post a record naming the same upload with another key or digest,
  // and its outcome must neither become nor borrow the genuine message's.
  const key = asRecord(file.key)?.k
  const hash = asRecord(file.hashes)?.sha256
  return `${account} enc:${url}#${String(key)}:${String(file.iv)}:${String(hash)}:${type}`
}

async function loadObjectUrl(
  client: MatrixClient,
  url: string,
  file: Record<string, unknown> | null,
  decryptedType: string,
): Promise<string> {
  const blob = await fetchMedia(client, url)
  const bytes = file
    ? new Blob([await decryptAttachment(await blob.arrayBuffer(), file)], { type: decryptedType })
    : new Blob([blob], { type: inertType(blob.type) })
  return URL.createObjectURL(bytes)
}

/**
 * A local URL showing the media, or '' when it cannot be had. Encrypted media
 * is served as opaque bytes, so its type is the one the message claims
 * (`mimetype`), made inert the same way as a served type: a decrypted page
 * never opens as a page.
 */
export async function loadAuthedMedia(
  url: string,
  encryptedFile?: unknown,
  mimetype?: string,
): Promise<string> {
  const client = getClient()
  if (!url || !client) return ''
  const file =
    encryptedFile === undefined || encryptedFile === null ? null : asRecord(encryptedFile)
  if (encryptedFile !== undefined && encryptedFile !== null && !file) return ''
  const decryptedType = inertType(mimetype ?? '')
  const key = memoryKey(client.getUserId() ?? '', url, file, decryptedType)
  let entry = mediaMemory.get(key)
  if (!entry) {
    entry = loadObjectUrl(client, url, file, decryptedType)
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
