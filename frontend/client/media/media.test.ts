import { Blob as NodeBlob, File as NodeFile } from 'node:buffer'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createClient, MemoryStore, type MatrixClient, type Room } from 'matrix-js-sdk'
import { attachmentContent, sendAttachment } from '../timeline/attachments'
import {
  DATA_URL_MAX_BYTES,
  fetchAccountAvatarDataUrl,
  fetchMediaDataUrl,
  inertType,
  loadAuthedMedia,
  msgtypeFor,
  safeFileName,
} from './media'
import { decryptAttachment, encryptAttachment } from './mediaCrypto'
import { mediaHttpUrl } from './mediaUrls'
import { resetPerStartCaches, state } from '../core/state'

const HS = 'https://hs.example'
let unique = 0
/** A fresh media id per test: the media memory lasts the whole run, as in the app. */
const mxc = () => `mxc://hs.example/m${++unique}x`

interface Seen {
  url: URL
  auth: string | undefined
  body?: Uint8Array
  type?: string
}

type Media = Record<string, { status?: number; type?: string; bytes: Uint8Array }>

/** The SDK's own request code runs; the test serves media at the HTTP boundary. */
function connect(
  media: Media = {},
  profile: Record<string, unknown> = {},
  account = { userId: '@me:hs.example', accessToken: 't' },
) {
  const seen: Seen[] = []
  const fetchFn = async (resource: URL | RequestInfo, init?: RequestInit) => {
    const url = new URL(resource.toString())
    const headers = (init?.headers ?? {}) as Record<string, string>
    seen.push({ url, auth: headers.Authorization })
    if (url.pathname.startsWith('/_matrix/client/v3/profile/')) return Response.json(profile)
    if (url.pathname.endsWith('/media/config')) return Response.json({ 'm.upload.size': 1e9 })
    const served = media[url.origin + url.pathname]
    if (!served) return Response.json({ errcode: 'M_NOT_FOUND' }, { status: 404 })
    return new Response(served.bytes.slice(), {
      status: served.status ?? 200,
      headers: { 'Content-Type': served.type ?? 'application/octet-stream' },
    })
  }
  const client = createClient({
    baseUrl: HS,
    ...account,
    store: new MemoryStore(),
    fetchFn,
  })
  state.client = client
  return {
    seen,
    client,
    mediaRequests: () => seen.filter((s) => s.url.pathname.includes('/media/')),
  }
}

const served = (uri: string) => mediaHttpUrl(uri, undefined, undefined, HS).split('?')[0]!
const bytes = (n: number, seed = 1) => Uint8Array.from({ length: n }, (_, i) => (i * seed) % 256)

// jsdom has no object URLs; these keep the blob each one was made from.
const objects = new Map<string, Blob>()
beforeEach(() => {
  // The blobs fetch hands back are the platform's, as in a browser; jsdom's
  // own cannot be mixed with them.
  vi.stubGlobal('Blob', NodeBlob)
  vi.stubGlobal('File', NodeFile)
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:test/${objects.size}`
    objects.set(url, blob)
    return url
  }
  URL.revokeObjectURL = () => undefined
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  state.client = null
  resetPerStartCaches()
})

const objectBytes = async (url: string) => new Uint8Array(await objects.get(url)!.arrayBuffer())

describe('attachment content', () => {
  it.each([
    ['image/png', 'm.image'],
    ['video/webm', 'm.video'],
    ['audio/ogg', 'm.audio'],
    ['application/pdf', 'm.file'],
    ['', 'm.file'],
  ])('files %s as %s', (type, msgtype) => {
    expect(msgtypeFor(type)).toBe(msgtype)
  })

  const info = { mimetype: 'image/png', size: 5, w: 2, h: 1 }
  it.each([
    ['no caption', undefined, ['msgtype', 'body', 'url', 'info'], { body: 'cat.png' }],
    ['a blank caption', '   ', ['msgtype', 'body', 'url', 'info'], { body: 'cat.png' }],
    [
      'a one-word caption',
      ' Look ',
      ['msgtype', 'body', 'filename', 'url', 'info'],
      { body: 'Look', filename: 'cat.png' },
    ],
    [
      'a caption with markup, kept as text',
      '<img src=x onerror=alert(1)>',
      ['msgtype', 'body', 'filename', 'url', 'info'],
      { body: '<img src=x onerror=alert(1)>' },
    ],
    [
      'a formatted caption',
      'so **bold**',
      ['msgtype', 'body', 'filename', 'format', 'formatted_body', 'url', 'info'],
      { format: 'org.matrix.custom.html', formatted_body: 'so <strong>bold</strong>' },
    ],
  ])('with %s', (_, caption, keys, fields) => {
    const content = attachmentContent({ name: 'cat.png', caption, info, url: 'mxc://hs.example/a' })
    expect(Object.keys(content)).toEqual(keys)
    expect(content).toMatchObject({
      msgtype: 'm.image',
      url: 'mxc://hs.example/a',
      info,
      ...fields,
    })
  })

  it('carries an encrypted file instead of a top-level url', () => {
    const file = { v: 'v2', key: {}, iv: 'i', hashes: { sha256: 'h' }, url: 'mxc://hs.example/c' }
    const content = attachmentContent({
      name: 'a.txt',
      info: { mimetype: 'text/plain', size: 1 },
      file,
    })
    expect(content).not.toHaveProperty('url')
    expect(content.file).toEqual(file)
  })

  it.each([
    ['../../etc/passwd', 'passwd'],
    ['C:\\Users\\me\\evil.exe', 'evil.exe'],
    ['re\u0000port\u001b.pdf', 'report.pdf'],
    ['..', 'file'],
    ['dir/', 'file'],
    ['<b>notes</b>.txt', 'b>.txt'],
    ['plain name.txt', 'plain name.txt'],
    ['../../etc/pass\u0007wd\n.txt', 'passwd.txt'],
    ['a/b\\c.png', 'c.png'],
    ['invoice\u202egpj.exe', 'invoicegpj.exe'],
    ['bell\u0085\u009f.txt', 'bell.txt'],
    ['\u0000\n', 'file'],
  ])('saves %j as %j', (name, safe) => {
    expect(safeFileName(name)).toBe(safe)
  })

  it.each([
    ['image/png', 'image/png'],
    ['video/mp4; codecs=avc1', 'video/mp4'],
    ['text/html', 'application/octet-stream'],
    ['application/xhtml+xml', 'application/octet-stream'],
    ['text/javascript', 'application/octet-stream'],
    ['', 'application/octet-stream'],
  ])('shows media served as %j with type %j', (servedType, type) => {
    expect(inertType(servedType)).toBe(type)
  })
})

describe('loadAuthedMedia', () => {
  it('fetches each address once, even when asked twice at the same time', async () => {
    const uri = mxc()
    const server = connect({ [served(uri)]: { type: 'image/png', bytes: bytes(10) } })
    const [a, b] = await Promise.all([
      loadAuthedMedia(mediaHttpUrl(uri)),
      loadAuthedMedia(mediaHttpUrl(uri)),
    ])
    expect(a).not.toBe('')
    expect(b).toBe(a)
    expect(await loadAuthedMedia(mediaHttpUrl(uri))).toBe(a)
    expect(server.mediaRequests()).toHaveLength(1)
    expect(server.mediaRequests()[0]!.auth).toBe('Bearer t')
    expect(objects.get(a)!.type).toBe('image/png')
  })

  it("never serves one account's media to another account of the same server", async () => {
    const uri = mxc()
    connect({ [served(uri)]: { type: 'image/png', bytes: bytes(10) } })
    expect(await loadAuthedMedia(mediaHttpUrl(uri))).not.toBe('')
    // The second account may not see it: the server refuses, and so must we.
    const other = connect(
      { [served(uri)]: { status: 403, bytes: bytes(0) } },
      {},
      {
        userId: '@other:hs.example',
        accessToken: 'u',
      },
    )
    expect(await loadAuthedMedia(mediaHttpUrl(uri))).toBe('')
    expect(other.mediaRequests().map((r) => r.auth)).toEqual(['Bearer u'])
  })

  it('sends the token to no other server', async () => {
    const server = connect()
    await loadAuthedMedia(
      `https://elsewhere.example/_matrix/client/v1/media/download/x/${++unique}`,
    )
    expect(server.seen).toHaveLength(1)
    expect(server.seen[0]!.url.origin).toBe('https://elsewhere.example')
    expect(server.seen[0]!.auth).toBeUndefined()
  })

  it('keeps no failure, so a later view tries again', async () => {
    const uri = mxc()
    const server = connect()
    expect(await loadAuthedMedia(mediaHttpUrl(uri))).toBe('')
    expect(await loadAuthedMedia(mediaHttpUrl(uri))).toBe('')
    expect(server.mediaRequests()).toHaveLength(2)
  })

  it('never hands out a page as a page', async () => {
    const uri = mxc()
    const page = new TextEncoder().encode('<script>alert(1)</script>')
    connect({ [served(uri)]: { type: 'text/html', bytes: page } })
    const url = await loadAuthedMedia(mediaHttpUrl(uri))
    expect(objects.get(url)!.type).toBe('application/octet-stream')
  })

  it.each([
    ['an empty address', ''],
    ['no client', 'none'],
  ])('gives nothing for %s', async (_, which) => {
    if (which !== 'none') connect()
    expect(await loadAuthedMedia(which === 'none' ? mediaHttpUrl(mxc()) : which)).toBe('')
  })

  describe('encrypted', () => {
    async function encryptedUpload() {
      const uri = mxc()
      const plain = bytes(300, 7)
      const { data, info } = await encryptAttachment(plain.slice().buffer)
      const server = connect({ [served(uri)]: { bytes: new Uint8Array(data) } })
      return { server, plain, file: { ...info, url: uri }, url: mediaHttpUrl(uri) }
    }

    it('decrypts to the original bytes', async () => {
      const { plain, file, url } = await encryptedUpload()
      expect([...(await objectBytes(await loadAuthedMedia(url, file)))]).toEqual([...plain])
    })

    it('shows nothing for a record whose digest does not match, even once the genuine one is shown', async () => {
      const { file, url } = await encryptedUpload()
      expect(await loadAuthedMedia(url, file)).not.toBe('')
      expect(await loadAuthedMedia(url, { ...file, hashes: { sha256: 'AAAA' } })).toBe('')
    })

    it.each([
      ['a picture keeps its type', 'image/png', 'image/png'],
      ['a page is opaque data', 'text/html', 'application/octet-stream'],
      ['a document is opaque data', 'application/pdf', 'application/octet-stream'],
      ['no type is opaque data', undefined, 'application/octet-stream'],
    ])('decrypts into a typed object: %s', async (_, claimed, expected) => {
      const { file, url } = await encryptedUpload()
      expect(objects.get(await loadAuthedMedia(url, file, claimed))!.type).toBe(expected)
    })

    it('does not let a record with another key spoil the genuine one', async () => {
      const { plain, file, url } = await encryptedUpload()
      const other = await encryptAttachment(new ArrayBuffer(1))
      await loadAuthedMedia(url, { ...file, key: other.info.key })
      const genuine = await loadAuthedMedia(url, file)
      expect([...(await objectBytes(genuine))]).toEqual([...plain])
    })
  })
})

describe('data URLs', () => {
  it.each([
    [DATA_URL_MAX_BYTES, true],
    [DATA_URL_MAX_BYTES + 1, false],
  ])('of %i bytes: %s', async (size, kept) => {
    const uri = mxc()
    const body = bytes(size, 3)
    connect({ [served(uri)]: { type: 'image/jpeg', bytes: body } })
    const dataUrl = await fetchMediaDataUrl(mediaHttpUrl(uri))
    if (!kept) return expect(dataUrl).toBe('')
    const decoded = await (await fetch(dataUrl)).arrayBuffer()
    expect(dataUrl.startsWith('data:image/jpeg;base64,')).toBe(true)
    expect(Buffer.from(decoded).equals(Buffer.from(body))).toBe(true)
  })

  it.each([
    ['no avatar', {}],
    ['an avatar on the open web', { avatar_url: 'https://tracker.example/me.png' }],
  ])('gives an account with %s no picture and fetches nothing', async (_, profile) => {
    const server = connect({}, profile)
    expect(await fetchAccountAvatarDataUrl('@me:hs.example')).toBe('')
    expect(server.mediaRequests()).toHaveLength(0)
  })

  it('takes an account picture from a 192 px thumbnail', async () => {
    const uri = mxc()
    const thumb = `${HS}/_matrix/client/v1/media/thumbnail/hs.example/${uri.split('/').pop()}`
    const server = connect({ [thumb]: { type: 'image/png', bytes: bytes(4) } }, { avatar_url: uri })
    expect(await fetchAccountAvatarDataUrl('@me:hs.example')).toMatch(/^data:image\/png;base64,/)
    const query = server.mediaRequests()[0]!.url.searchParams
    expect([query.get('width'), query.get('height'), query.get('method')]).toEqual([
      '192',
      '192',
      'crop',
    ])
  })
})

describe('sendAttachment', () => {
  interface Upload {
    url: URL
    type: string | null
    body: Uint8Array
  }

  /** Uploads go through fetch here (no XMLHttpRequest), answered by the test. */
  function uploads(client: MatrixClient, encrypted: boolean) {
    const seen: Upload[] = []
    vi.stubGlobal('XMLHttpRequest', undefined)
    vi.stubGlobal('fetch', async (url: URL, init: RequestInit) => {
      const headers = init.headers as Record<string, string>
      const body = new Uint8Array(await new Response(init.body).arrayBuffer())
      seen.push({ url: new URL(url), type: headers['Content-Type'] ?? null, body })
      return Response.json({ content_uri: 'mxc://hs.example/up' })
    })
    vi.spyOn(client, 'getRoom').mockReturnValue({
      hasEncryptionStateEvent: () => encrypted,
    } as unknown as Room)
    const send = vi.spyOn(client, 'sendEvent').mockResolvedValue({ event_id: '$sent' })
    const content = () => send.mock.calls[0]![2] as unknown as Record<string, unknown>
    return { seen, content }
  }

  /** An image element that decodes (or fails) at once, as the page's would. */
  function images(result: { w: number; h: number } | 'error') {
    vi.stubGlobal(
      'Image',
      class {
        naturalWidth = result === 'error' ? 0 : result.w
        naturalHeight = result === 'error' ? 0 : result.h
        onload: (() => void) | null = null
        onerror: (() => void) | null = null
        set src(_: string) {
          setTimeout(() => (result === 'error' ? this.onerror?.() : this.onload?.()))
        }
      },
    )
  }

  it.each([
    ['a decodable image', 'image/png', { w: 40, h: 30 }, { w: 40, h: 30 }],
    ['an image that fails to decode', 'image/png', 'error', {}],
    ['a file', 'application/pdf', { w: 40, h: 30 }, {}],
  ] as const)('describes %s', async (_, type, decoded, size) => {
    const { client } = connect()
    const sent = uploads(client, false)
    images(decoded)
    const file = new File([bytes(9)], 'shot.png', { type })
    await sendAttachment('!r:hs.example', file)
    expect(sent.content().info).toEqual({ mimetype: type, size: 9, ...size })
    expect(sent.content()).toMatchObject({ body: 'shot.png', url: 'mxc://hs.example/up' })
    expect(sent.seen[0]!.url.searchParams.get('filename')).toBe('shot.png')
    expect(sent.seen[0]!.type).toBe(type)
  })

  it('sends nothing to a room sync has not brought yet', async () => {
    const { client } = connect()
    const sent = uploads(client, false)
    vi.mocked(client.getRoom).mockReturnValue(null)
    expect(await sendAttachment('!new:hs.example', new File([bytes(1)], 'a.txt'))).toBeUndefined()
    expect(sent.seen).toHaveLength(0)
  })

  it('encrypts for an encrypted room and uploads only ciphertext, unnamed', async () => {
    const { client } = connect()
    const sent = uploads(client, true)
    images('error')
    const plain = bytes(2000, 5)
    const progress: number[] = []
    await sendAttachment(
      '!r:hs.example',
      new File([plain], 'secret.txt', { type: 'text/plain' }),
      '',
      {
        onProgress: (p) => progress.push(p.loaded),
      },
    )
    const upload = sent.seen[0]!
    expect(upload.type).toBe('application/octet-stream')
    expect(upload.url.searchParams.has('filename')).toBe(false)
    expect(upload.body.length).toBe(plain.length)
    expect(Buffer.from(upload.body).equals(Buffer.from(plain))).toBe(false)
    const content = sent.content()
    expect(content).not.toHaveProperty('url')
    expect(content).toMatchObject({
      msgtype: 'm.file',
      body: 'secret.txt',
      file: { v: 'v2', url: 'mxc://hs.example/up' },
    })
    const opened = new Uint8Array(await decryptAttachment(upload.body.slice().buffer, content.file))
    expect([...opened]).toEqual([...plain])
    expect(progress.at(-1)).toBe(plain.length)
  })
})
