// Attachments against the real homeserver. The user under test sends through
// the client service; the other person is a separate plain SDK client (with
// its own encryption) or plain requests, and checks the bytes independently.
import { resolveObjectURL } from 'node:buffer'
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { createClient, type MatrixClient } from 'matrix-js-sdk'
import { stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { loadAuthedMedia, safeFileName } from '@/client/media/media'
import { sendAttachment } from '@/client/timeline/attachments'
import { mediaHttpUrl } from '@/client/media/mediaUrls'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { startPrepared, TINY_PNG } from '../support/chat'
import { api, createRoom, waitFor } from '../support/matrix'

const enc = encodeURIComponent
const PNG = TINY_PNG
const SERVER_LIMIT = 50 * 1024 * 1024

let me: RegisteredUser
let other: RegisteredUser
let peer: MatrixClient | null = null

beforeAll(async () => {
  await waitForSynapse()
  ;[me, other] = await Promise.all([
    registerUser({ prefix: 'media' }),
    registerUser({ prefix: 'mediapeer' }),
  ])
  await startPrepared(me)
})
afterAll(() => {
  peer?.stopClient()
  stopChat()
})
afterEach(() => vi.restoreAllMocks())

/** A room with the other person in it, once our client has its state. */
async function sharedRoom(encrypted: boolean): Promise<string> {
  const room = await createRoom(me, {
    preset: 'private_chat',
    invite: [other.userId],
    initial_state: encrypted
      ? [
          {
            type: 'm.room.encryption',
            state_key: '',
            content: { algorithm: 'm.megolm.v1.aes-sha2' },
          },
        ]
      : [],
  })
  await api(other, 'POST', `/join/${enc(room)}`, {})
  await waitFor(
    () => getClient()!.getRoom(room)?.getJoinedMemberCount() === 2,
    20_000,
    'both joined',
  )
  return room
}

/** The other person reads the event and downloads with their own token. */
async function theirEvent(room: string, eventId: string) {
  return api<{ content: Record<string, unknown> }>(
    other,
    'GET',
    `/rooms/${enc(room)}/event/${enc(eventId)}`,
  )
}

async function theirDownload(mxc: string): Promise<Uint8Array<ArrayBuffer>> {
  const [server, id] = mxc.slice('mxc://'.length).split('/')
  const res = await fetch(`${HS_URL}/_matrix/client/v1/media/download/${server}/${id}`, {
    headers: { Authorization: `Bearer ${other.accessToken}` },
  })
  expect(res.status).toBe(200)
  return new Uint8Array(await res.arrayBuffer())
}

async function objectUrlBytes(url: string): Promise<Uint8Array> {
  return new Uint8Array(await resolveObjectURL(url)!.arrayBuffer())
}

const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b))
const fileBytes = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 131) % 256)

describe('plain room', () => {
  it('sends an image and a captioned file that the other person downloads unchanged', async () => {
    const room = await sharedRoom(false)
    const progress: { loaded: number; total: number }[] = []
    const imageId = await sendAttachment(
      room,
      new File([PNG], 'pixel.png', { type: 'image/png' }),
      undefined,
      {
        onProgress: (p) => progress.push(p),
      },
    )
    const doc = fileBytes(300_000)
    const docId = await sendAttachment(
      room,
      new File([doc], 'report.pdf', { type: 'application/pdf' }),
      'Quarterly',
    )

    const image = (await theirEvent(room, imageId!)).content
    expect(image).toMatchObject({
      msgtype: 'm.image',
      body: 'pixel.png',
      info: { mimetype: 'image/png', size: PNG.length },
    })
    expect(same(await theirDownload(image.url as string), PNG)).toBe(true)
    expect(progress.at(-1)).toEqual({ loaded: PNG.length, total: PNG.length })

    const file = (await theirEvent(room, docId!)).content
    expect(file).toMatchObject({ msgtype: 'm.file', body: 'Quarterly', filename: 'report.pdf' })
    expect(file).not.toHaveProperty('format')
    expect(same(await theirDownload(file.url as string), doc)).toBe(true)
  })

  it('fetches the same media once however often it is shown', async () => {
    const room = await sharedRoom(false)
    const eventId = await sendAttachment(room, new File([PNG], 'again.png', { type: 'image/png' }))
    const url = mediaHttpUrl((await theirEvent(room, eventId!)).content.url as string)
    const requests = vi.spyOn(globalThis, 'fetch')
    const shown = await Promise.all([
      loadAuthedMedia(url),
      loadAuthedMedia(url),
      loadAuthedMedia(url),
    ])
    expect(await loadAuthedMedia(url)).toBe(shown[0])
    expect(new Set(shown).size).toBe(1)
    expect(
      requests.mock.calls.filter(([target]) => String(target).startsWith(url.split('?')[0]!)),
    ).toHaveLength(1)
    expect(same(await objectUrlBytes(shown[0]!), PNG)).toBe(true)
  })
})

describe('encrypted room', () => {
  /** The other person's own client, with encryption, so it can read what we send. */
  async function startPeer(): Promise<MatrixClient> {
    const client = createClient({
      baseUrl: HS_URL,
      userId: other.userId,
      deviceId: other.deviceId,
      accessToken: other.accessToken,
      useAuthorizationHeader: true,
    })
    await client.initRustCrypto({ useIndexedDB: false })
    await client.startClient({ initialSyncLimit: 20 })
    // Our client can only share the room key with a device it can see.
    await waitFor(
      async () => {
        const keys = await api<{ device_keys: Record<string, Record<string, unknown>> }>(
          me,
          'POST',
          '/keys/query',
          {
            device_keys: { [other.userId]: [] },
          },
        )
        return keys.device_keys[other.userId]?.[other.deviceId]
      },
      20_000,
      'peer device keys',
    )
    return client
  }

  /** Checks the digest and decrypts with Web Crypto directly, as any other client would. */
  async function openCiphertext(
    cipher: Uint8Array<ArrayBuffer>,
    file: Record<string, unknown>,
  ): Promise<Uint8Array> {
    const digest = Buffer.from(await crypto.subtle.digest('SHA-256', cipher)).toString('base64')
    expect(digest.replace(/=+$/, '')).toBe((file.hashes as { sha256: string }).sha256)
    const key = await crypto.subtle.importKey('jwk', file.key as JsonWebKey, 'AES-CTR', false, [
      'decrypt',
    ])
    const counter = Buffer.from(file.iv as string, 'base64')
    return new Uint8Array(
      await crypto.subtle.decrypt({ name: 'AES-CTR', counter, length: 64 }, key, cipher),
    )
  }

  it('encrypts an image and a file that the other person decrypts byte for byte', async () => {
    peer = await startPeer()
    const room = await sharedRoom(true)
    const doc = fileBytes(70_000)
    const sent = [
      {
        bytes: PNG,
        id: await sendAttachment(room, new File([PNG], 'secret.png', { type: 'image/png' })),
      },
      {
        bytes: doc,
        id: await sendAttachment(room, new File([doc], 'plan.txt', { type: 'text/plain' })),
      },
    ]
    for (const { bytes, id } of sent) {
      const event = await waitFor(
        () => {
          const found = peer!.getRoom(room)?.findEventById(id!)
          return found && !found.isBeingDecrypted() && found.getType() === 'm.room.message'
            ? found
            : null
        },
        30_000,
        'decrypted event',
      )
      const content = event.getContent()
      expect(event.isEncrypted()).toBe(true)
      expect(content).not.toHaveProperty('url')
      expect(content.file).toMatchObject({ v: 'v2' })
      const cipher = await theirDownload(content.file.url)
      expect(cipher.length).toBe(bytes.length)
      expect(same(cipher, bytes)).toBe(false)
      expect(same(await openCiphertext(cipher, content.file), bytes)).toBe(true)

      const shown = await loadAuthedMedia(mediaHttpUrl(content.file.url), content.file)
      expect(same(await objectUrlBytes(shown), bytes)).toBe(true)
      const tampered = { ...content.file, hashes: { sha256: 'AAAA' } }
      expect(await loadAuthedMedia(mediaHttpUrl(content.file.url), tampered)).toBe('')
    }
  })
})

describe('hostile media', () => {
  it('sends a name with folders and markup as plain text only', async () => {
    const room = await sharedRoom(false)
    const hostile = '..\\..\\Startup\\<img src=x onerror=alert(1)>.html'
    const id = await sendAttachment(room, new File(['hi'], hostile, { type: 'text/html' }))
    const content = (await theirEvent(room, id!)).content
    expect(content.body).toBe('<img src=x onerror=alert(1)>.html')
    expect(content).not.toHaveProperty('formatted_body')
    // What a download of it would be saved as, on the receiving side.
    expect(safeFileName('../../../.bashrc')).toBe('.bashrc')
    // Served back as the page type its sender declared, it is still handed out inert.
    const shown = await loadAuthedMedia(mediaHttpUrl(content.url as string))
    expect(resolveObjectURL(shown)!.type).toBe('application/octet-stream')
  })

  it('sends a picture whose type lies without breaking, and without a size', async () => {
    const room = await sharedRoom(false)
    const notAnImage = new TextEncoder().encode('<svg onload=alert(1)>')
    const id = await sendAttachment(room, new File([notAnImage], 'cat.png', { type: 'image/png' }))
    const content = (await theirEvent(room, id!)).content
    expect(content).toMatchObject({
      msgtype: 'm.image',
      info: { mimetype: 'image/png', size: notAnImage.length },
    })
    expect(content.info).not.toHaveProperty('w')
  })

  it('refuses a file over the server limit before sending anything', async () => {
    const room = await sharedRoom(false)
    const requests = vi.spyOn(globalThis, 'fetch')
    const huge = new File([new Uint8Array(SERVER_LIMIT + 1)], 'huge.bin')
    await expect(sendAttachment(room, huge)).rejects.toMatchObject({
      errcode: 'M_TOO_LARGE',
      httpStatus: 413,
    })
    expect(requests.mock.calls.some(([target]) => String(target).includes('/upload'))).toBe(false)
    const messages = getClient()!
      .getRoom(room)!
      .getLiveTimeline()
      .getEvents()
      .filter((e) => e.getType() === 'm.room.message')
    expect(messages).toHaveLength(0)
  })
})
