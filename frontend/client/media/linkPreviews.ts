import { Method, type MatrixClient } from 'matrix-js-sdk'
import {
  asRecord,
  errcodeOf,
  getClient,
  homeserverUrl,
  isCurrentStart,
  onStartReset,
  state,
  type LinkPreviewDto,
} from '../core'
import { mediaHttpUrl } from './mediaUrls'

// Link previews are asked of our own homeserver, which fetches the page
// itself: the app never contacts the linked site. The picture a preview shows
// is the homeserver's copy of the page's image (an mxc:// URI), loaded like
// any other authenticated media; a preview naming any other image address
// has no picture, so neither our token nor our address goes elsewhere.

const V1_PATH = '/_matrix/client/v1/media/preview_url'
/** Servers before Matrix 1.11 serve previews under the old media API only. */
const LEGACY_PATH = '/_matrix/media/v3/preview_url'
const PREVIEW_IMAGE_WIDTH = 600
/** A room's members may ask everyone's clients not to preview its links. */
export const PREVIEW_URLS_TYPE = 'org.matrix.room.preview_urls'
const MINUTE_MS = 60_000
// Far more addresses than a screen shows, few enough to never matter in memory.
const MEMORY_LIMIT = 500
// Longer than any card shows; a page cannot hand us megabytes of title.
const TITLE_MAX = 300
const SITE_NAME_MAX = 120
const DESCRIPTION_MAX = 1000

type PreviewRecord = Omit<LinkPreviewDto, 'url'>

// Answers per address (an absent preview too) and whether the server has no
// preview endpoint at all, both for one start: a preview's picture address is
// the account's own homeserver, and another account must not be handed it.
const memory = new Map<string, Promise<PreviewRecord | null>>()
let unsupported = false
onStartReset(() => {
  memory.clear()
  unsupported = false
})

// Control characters (line breaks included, which a one-line title cannot
// show) and the bidi embeddings, overrides and isolates, with which a page
// could make its title read differently from what it says.
// eslint-disable-next-line no-control-regex
const UNSHOWN = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g

/** A page's text as one tidy line, cut to `max` characters; undefined when nothing is left. */
function pageText(value: unknown, max: number): string | undefined {
  if (typeof value !== 'string') return undefined
  const line = value.replace(UNSHOWN, ' ').replace(/\s+/g, ' ').trim()
  if (!line) return undefined
  const chars = Array.from(line)
  return chars.length > max ? chars.slice(0, max).join('').trimEnd() : line
}

/**
 * The preview record of a homeserver answer (Open Graph fields), or null when
 * it has nothing worth a card: a site name alone is not a preview.
 */
export function previewRecord(
  answer: unknown,
  base: string = homeserverUrl(),
): PreviewRecord | null {
  const og = asRecord(answer)
  if (!og) return null
  const record: PreviewRecord = {}
  const title = pageText(og['og:title'], TITLE_MAX)
  const description = pageText(og['og:description'], DESCRIPTION_MAX)
  const siteName = pageText(og['og:site_name'], SITE_NAME_MAX)
  const rawImage = og['og:image']
  const image =
    typeof rawImage === 'string' && rawImage.startsWith('mxc://')
      ? mediaHttpUrl(rawImage, PREVIEW_IMAGE_WIDTH, undefined, base)
      : ''
  if (title) record.title = title
  if (description) record.description = description
  if (siteName) record.siteName = siteName
  if (image) record.image = image
  return record.title || record.description || record.image ? record : null
}

/** The address the server is asked about: http(s) only, without its fragment. */
export function previewTarget(url: string): string | null {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return null
  }
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return null
  if (parsed.username || parsed.password) return null
  parsed.hash = ''
  return parsed.href
}

async function previewPath(client: MatrixClient): Promise<string> {
  try {
    return (await client.isVersionSupported('v1.11')) ? V1_PATH : LEGACY_PATH
  } catch {
    // Not knowing the versions says nothing against the current API.
    return V1_PATH
  }
}

function httpStatusOf(err: unknown): number | undefined {
  const status = asRecord(err)?.httpStatus
  return typeof status === 'number' ? status : undefined
}

async function askServer(client: MatrixClient, target: string): Promise<PreviewRecord | null> {
  const generation = state.generation
  try {
    const path = await previewPath(client)
    // The server caches per minute; asking for this minute lets it answer from that.
    const ts = String(Math.floor(Date.now() / MINUTE_MS) * MINUTE_MS)
    const answer = await client.http.authedRequest<unknown>(
      Method.Get,
      path,
      { url: target, ts },
      undefined,
      { prefix: '' },
    )
    return isCurrentStart(generation) ? previewRecord(answer) : null
  } catch (err) {
    const status = httpStatusOf(err)
    if (isCurrentStart(generation) && (status === 404 || errcodeOf(err) === 'M_UNRECOGNIZED')) {
      unsupported = true
    }
    console.warn(`[chat] link preview unavailable (${errcodeOf(err) ?? status ?? 'no answer'})`)
    return null
  }
}

/**
 * A preview of a web address, or null when there is none: without a client,
 * for anything but http(s), when the server has no previews, or when asking
 * failed. Every address is asked once per start; later calls share the
 * answer, even while it is still on its way.
 */
export async function getLinkPreview(url: string): Promise<LinkPreviewDto | null> {
  const client = getClient()
  if (!client || unsupported) return null
  const target = previewTarget(url)
  if (!target) return null
  let entry = memory.get(target)
  if (entry) {
    // Recently used addresses stay longest.
    memory.delete(target)
  } else {
    entry = askServer(client, target)
  }
  memory.set(target, entry)
  if (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value!)
  const record = await entry
  return record ? { url, ...record } : null
}

/** Whether the room allows previews of its links; false for a room we do not have. */
export function roomPreviewsEnabled(roomId: string): boolean {
  const room = getClient()?.getRoom(roomId)
  if (!room) return false
  const setting = asRecord(room.currentState.getStateEvents(PREVIEW_URLS_TYPE, '')?.getContent())
  return setting?.disable !== true
}
