import { homeserverUrl } from '../core'

// Media addresses always point at our own homeserver's authenticated media
// endpoints, because only there may the access token be sent. Anything that is
// not a well-formed mxc:// URI therefore resolves to '' and is never fetched:
// an http(s) avatar set by another user must not receive our token.

const MEDIA_PREFIX = '/_matrix/client/v1/media'
// Host name (IPv4 included), or bracketed IPv6, with an optional port.
const SERVER_PART = /^(?:[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$/
const MEDIA_ID = /^[A-Za-z0-9_-]+$/
/** Thumbnails above this edge gain nothing on screen and cost bandwidth. */
const MAX_AVATAR_PX = 256

interface MxcParts {
  server: string
  mediaId: string
}

/** The two parts of a content URI, or null when it is not one we may request. */
export function parseMxc(uri: string): MxcParts | null {
  if (!uri.startsWith('mxc://')) return null
  const rest = uri.slice('mxc://'.length)
  const slash = rest.indexOf('/')
  if (slash < 0) return null
  const server = rest.slice(0, slash)
  const mediaId = rest.slice(slash + 1)
  if (!SERVER_PART.test(server) || !MEDIA_ID.test(mediaId)) return null
  return { server, mediaId }
}

/**
 * Square avatar thumbnail for `size` CSS pixels, fetched at twice the size for
 * sharp high-density screens. A missing URI gives undefined so callers can
 * tell "no avatar" apart from "an avatar we refuse to load" ('').
 */
export function avatarHttpUrl(
  mxc: string | null | undefined,
  size: number,
  base: string = homeserverUrl(),
): string | undefined {
  if (mxc === null || mxc === undefined || mxc === '') return undefined
  const parts = typeof mxc === 'string' ? parseMxc(mxc) : null
  if (!parts) return ''
  const s = Math.min(Math.round(2 * size), MAX_AVATAR_PX)
  return (
    `${base}${MEDIA_PREFIX}/thumbnail/${parts.server}/${parts.mediaId}` +
    `?width=${s}&height=${s}&method=crop&allow_redirect=true`
  )
}

/**
 * Full download, or a scaled thumbnail when a width is asked for. The server
 * needs both edges of the box to scale into; without a height the box is
 * square, which scaling (aspect kept) turns into "at most this wide or high".
 */
export function mediaHttpUrl(
  mxc: string | null | undefined,
  width?: number,
  height?: number,
  base: string = homeserverUrl(),
): string {
  const parts = typeof mxc === 'string' ? parseMxc(mxc) : null
  if (!parts) return ''
  const path = `${base}${MEDIA_PREFIX}`
  if (width !== undefined && width > 0) {
    const h = height !== undefined && height > 0 ? height : width
    return (
      `${path}/thumbnail/${parts.server}/${parts.mediaId}` +
      `?width=${Math.round(width)}&height=${Math.round(h)}&method=scale&allow_redirect=true`
    )
  }
  return `${path}/download/${parts.server}/${parts.mediaId}?allow_redirect=true`
}
