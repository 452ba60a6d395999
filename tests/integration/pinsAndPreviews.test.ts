// Pins and link previews against the real homeserver. Pins are read back by
// the other member with plain requests; refusals keep the server's own error.
// Previews are of pages served here on loopback, which the test server alone
// (and only at 127.0.0.1) is configured to fetch.
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { getPinnedEventIds, isPinned, pinMessage, unpinMessage } from '@/client/rooms/pins'
import { getLinkPreview, roomPreviewsEnabled } from '@/client/media/linkPreviews'
import { loadAuthedMedia } from '@/client/media/media'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { startPrepared, TINY_PNG } from '../support/chat'
import { api, createRoom, sendText, waitFor } from '../support/matrix'

const enc = encodeURIComponent

let me: RegisteredUser
let other: RegisteredUser

beforeAll(async () => {
  await waitForSynapse()
  ;[me, other] = await Promise.all([
    registerUser({ prefix: 'pins' }),
    registerUser({ prefix: 'pinspeer' }),
  ])
  await startPrepared(me)
})
afterAll(() => stopChat())

/** A room of `owner`'s with the guest joined, once our client has it. */
async function roomOf(owner: RegisteredUser, guest: RegisteredUser) {
  const room = await createRoom(owner, { preset: 'private_chat', invite: [guest.userId] })
  await api(guest, 'POST', `/join/${enc(room)}`, {})
  await waitFor(
    () => getClient()!.getRoom(room)?.getJoinedMemberCount() === 2,
    20_000,
    'both joined',
  )
  return room
}

/** The pinned-events state event as the other member reads it. */
async function theirPins(room: string) {
  const events = await api<{ type: string; event_id: string; content: object }[]>(
    other,
    'GET',
    `/rooms/${enc(room)}/state`,
  )
  return events.find((e) => e.type === 'm.room.pinned_events') ?? null
}

describe('pins', () => {
  it('pins and unpins as the other member sees it, never twice, keeping entries it cannot read', async () => {
    const room = await roomOf(me, other)
    const [first, second] = [
      await sendText(other, room, 'first'),
      await sendText(other, room, 'second'),
    ]
    // Another client left an id of an event we never saw, a value that is no id
    // at all, and a field of its own.
    await api(me, 'PUT', `/rooms/${enc(room)}/state/m.room.pinned_events/`, {
      pinned: ['$elsewhere', 42],
      note: 'kept',
    })
    await waitFor(() => getPinnedEventIds(room).includes('$elsewhere'), 20_000, 'foreign pins')

    await pinMessage(room, first)
    await pinMessage(room, second)
    const pinned = await theirPins(room)
    expect(pinned?.content).toEqual({ pinned: ['$elsewhere', 42, first, second], note: 'kept' })
    await waitFor(() => isPinned(room, second), 20_000, 'our client sees the pin')

    await pinMessage(room, first)
    expect((await theirPins(room))?.event_id).toBe(pinned?.event_id)

    await unpinMessage(room, first)
    expect((await theirPins(room))?.content).toEqual({
      pinned: ['$elsewhere', 42, second],
      note: 'kept',
    })
    await waitFor(() => !isPinned(room, first), 20_000, 'our client sees the unpin')
    expect(getPinnedEventIds(room)).toEqual(['$elsewhere', second])
  })

  it('refuses a member without the power to pin, with the server’s error, changing nothing', async () => {
    const room = await roomOf(other, me)
    const message = await sendText(other, room, 'theirs')
    await expect(pinMessage(room, message)).rejects.toMatchObject({
      errcode: 'M_FORBIDDEN',
      httpStatus: 403,
    })
    expect(await theirPins(room)).toBeNull()
  })

  it('refuses someone who is not in the room', async () => {
    const room = await createRoom(other, { preset: 'private_chat' })
    const message = await sendText(other, room, 'private')
    await expect(pinMessage(room, message)).rejects.toMatchObject({
      errcode: 'M_FORBIDDEN',
      httpStatus: 403,
    })
    await expect(unpinMessage(room, message)).rejects.toMatchObject({ errcode: 'M_FORBIDDEN' })
    expect(await theirPins(room)).toBeNull()
  })
})

describe('link previews', () => {
  const hits: string[] = []
  const servers: Server[] = []

  /** A page server on one loopback address, recording what was asked of it. */
  async function serve(host: string): Promise<string> {
    const server = createServer((req, res) => {
      hits.push(`${host}${req.url}`)
      const origin = `http://${host}:${(server.address() as AddressInfo).port}`
      if (req.url === '/pic.png') {
        res.writeHead(200, { 'Content-Type': 'image/png' }).end(TINY_PNG)
        return
      }
      const full = req.url === '/page'
      const meta = full
        ? {
            'og:title': 'Launch &lt;b&gt;notes&lt;/b&gt;',
            'og:description': 'What shipped\n   this week',
            'og:site_name': 'Velmo test',
            'og:image': `${origin}/pic.png`,
          }
        : { 'og:site_name': 'Only a name' }
      const tags = Object.entries(meta)
        .map(([k, v]) => `<meta property="${k}" content="${v}">`)
        .join('')
      // The server takes a page's text for a missing description, so the
      // name-only page has none.
      const body = full ? 'Hello' : ''
      res
        .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
        .end(`<!doctype html><html><head>${tags}</head><body>${body}</body></html>`)
    })
    servers.push(server)
    await new Promise<void>((r) => server.listen(0, host, r))
    return `http://${host}:${(server.address() as AddressInfo).port}`
  }

  afterAll(async () => {
    for (const server of servers) await new Promise((r) => server.close(r))
  })

  it('previews a page through the homeserver, with the picture as our own server’s media', async () => {
    const origin = await serve('127.0.0.1')
    const asked = `${origin}/page#top`
    const preview = await getLinkPreview(asked)
    expect(preview).toMatchObject({
      url: asked,
      title: 'Launch <b>notes</b>',
      description: 'What shipped this week',
      siteName: 'Velmo test',
    })
    expect(preview?.image).toMatch(
      new RegExp(
        `^${HS_URL}/_matrix/client/v1/media/thumbnail/localhost/[\\w-]+\\?width=600&height=600&`,
      ),
    )
    // The server fetched the page and its picture; the fragment never left us.
    expect(hits).toEqual(expect.arrayContaining(['127.0.0.1/page', '127.0.0.1/pic.png']))
    expect(await loadAuthedMedia(preview!.image!)).toMatch(/^blob:/)
  })

  it('counts a page with only a site name as no preview', async () => {
    const origin = await serve('127.0.0.1')
    expect(await getLinkPreview(`${origin}/name-only`)).toBeNull()
    expect(hits).toContain('127.0.0.1/name-only')
  })

  it('is refused by the server for any other loopback address', async () => {
    const origin = await serve('127.0.0.2')
    expect(await getLinkPreview(`${origin}/page`)).toBeNull()
    expect(hits.filter((h) => h.startsWith('127.0.0.2'))).toEqual([])
  })

  it('follows the room’s own switch for previews', async () => {
    const room = await roomOf(me, other)
    expect(roomPreviewsEnabled(room)).toBe(true)
    await api(me, 'PUT', `/rooms/${enc(room)}/state/org.matrix.room.preview_urls/`, {
      disable: true,
    })
    await waitFor(() => !roomPreviewsEnabled(room), 20_000, 'previews off')
    expect(roomPreviewsEnabled('!unknown:localhost')).toBe(false)
  })
})
