import type { MatrixClient } from 'matrix-js-sdk'
import { MatrixApiError, asRecord, homeserverUrl, onStartReset, requireClient } from '../core'

// Uploads to the homeserver's media repository, with progress. The SDK's own
// upload gives progress only through XMLHttpRequest and encodes the file name
// twice, so the request is made here: XMLHttpRequest where the page has it,
// otherwise fetch over a stream that counts the bytes as they are taken.

export const UPLOAD_PATH = '/_matrix/media/v3/upload'
export const STALL_TIMEOUT_MS = 30_000
export const TOO_LARGE = 'File too large'

export interface UploadProgress {
  loaded: number
  total: number
}

export interface UploadOptions {
  name?: string
  type?: string
  onProgress?: (progress: UploadProgress) => void
}

interface Answer {
  status: number
  body: Record<string, unknown>
}

type Transport = (
  url: URL,
  token: string | null,
  body: Blob,
  type: string,
  onProgress?: (progress: UploadProgress) => void,
) => Promise<Answer>

function parse(text: string): Record<string, unknown> {
  try {
    return asRecord(JSON.parse(text)) ?? {}
  } catch {
    // A proxy's error page: the status alone decides.
    return {}
  }
}

/** Fires once nothing has moved for the whole delay; every poke starts it again. */
function stallTimer(onStall: () => void) {
  let timer = setTimeout(onStall, STALL_TIMEOUT_MS)
  return {
    poke() {
      clearTimeout(timer)
      timer = setTimeout(onStall, STALL_TIMEOUT_MS)
    },
    stop: () => clearTimeout(timer),
  }
}

const xhrTransport: Transport = (url, token, body, type, onProgress) =>
  new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    const stall = stallTimer(() => {
      xhr.abort()
      reject(new Error('Timeout'))
    })
    xhr.upload.onprogress = (ev) => {
      stall.poke()
      onProgress?.({ loaded: ev.loaded, total: ev.total || body.size })
    }
    xhr.onload = () => {
      stall.stop()
      resolve({ status: xhr.status, body: parse(xhr.responseText) })
    }
    xhr.onerror = () => {
      stall.stop()
      reject(new Error('Upload failed'))
    }
    xhr.open('POST', url.href)
    if (token) xhr.setRequestHeader('Authorization', `Bearer ${token}`)
    xhr.setRequestHeader('Content-Type', type)
    xhr.send(body)
  })

const fetchTransport: Transport = async (url, token, body, type, onProgress) => {
  const aborter = new AbortController()
  const stall = stallTimer(() => aborter.abort(new Error('Timeout')))
  const reader = body.stream().getReader()
  let loaded = 0
  const counted = new ReadableStream<Uint8Array>({
    async pull(controller) {
      const { done, value } = await reader.read()
      if (done) return controller.close()
      loaded += value.byteLength
      stall.poke()
      onProgress?.({ loaded, total: body.size })
      controller.enqueue(value)
    },
    cancel: (reason) => reader.cancel(reason),
  })
  const headers: Record<string, string> = {
    'Content-Type': type,
    // The homeserver refuses a body of unknown length.
    'Content-Length': String(body.size),
  }
  if (token) headers.Authorization = `Bearer ${token}`
  try {
    const response = await fetch(url, {
      method: 'POST',
      headers,
      body: counted,
      signal: aborter.signal,
      duplex: 'half',
    } as RequestInit)
    return { status: response.status, body: parse(await response.text()) }
  } catch (err) {
    if (aborter.signal.aborted) throw new Error('Timeout')
    throw err
  } finally {
    stall.stop()
  }
}

function transport(): Transport {
  return typeof XMLHttpRequest === 'undefined' ? fetchTransport : xhrTransport
}

// The server's size limit, asked once per start: it differs between servers.
let askedLimit: Promise<number | null> | null = null
onStartReset(() => (askedLimit = null))

function serverLimit(client: MatrixClient): Promise<number | null> {
  askedLimit ??= client.getMediaConfig(true).then(
    (config) => {
      const size = config['m.upload.size']
      return typeof size === 'number' && size > 0 ? size : null
    },
    () => null,
  )
  return askedLimit
}

/** The largest upload the own homeserver takes, in bytes; null when it does not say. */
export function uploadLimit(): Promise<number | null> {
  return serverLimit(requireClient())
}

/**
 * Refuses a file the server would refuse, before sending any of it: a server
 * that sees an oversized length often closes the connection instead of
 * answering, which would surface as a bare network failure. The error has the
 * server's own code and status, so screens treat both cases alike.
 */
export async function assertUploadable(size: number): Promise<void> {
  const limit = await serverLimit(requireClient())
  if (limit !== null && size > limit) {
    throw new MatrixApiError('M_TOO_LARGE', 413, { errcode: 'M_TOO_LARGE', error: TOO_LARGE })
  }
}

function isExpiredToken(answer: Answer): boolean {
  return answer.status === 401 && answer.body.errcode === 'M_UNKNOWN_TOKEN'
}

/** Uploads bytes to the own homeserver and returns their content URI. */
export async function uploadMedia(body: Blob, options: UploadOptions = {}): Promise<string> {
  const client = requireClient()
  await assertUploadable(body.size)
  const url = new URL(homeserverUrl() + UPLOAD_PATH)
  if (options.name) url.searchParams.set('filename', options.name)
  const type = options.type || body.type || 'application/octet-stream'
  const send = transport()
  let answer = await send(url, client.getAccessToken(), body, type, options.onProgress)
  if (isExpiredToken(answer)) {
    // The client renews its token on its own requests only; one of those
    // brings a fresh token, then the upload is tried once more.
    const before = client.getAccessToken()
    await client.whoami().catch(() => undefined)
    if (client.getAccessToken() !== before) {
      answer = await send(url, client.getAccessToken(), body, type, options.onProgress)
    }
  }
  const { status, body: data } = answer
  if (status < 200 || status >= 300) {
    throw new MatrixApiError(
      typeof data.errcode === 'string' ? data.errcode : undefined,
      status,
      data,
    )
  }
  const uri = data.content_uri
  if (typeof uri !== 'string' || !uri.startsWith('mxc://')) throw new Error('Upload failed')
  return uri
}
