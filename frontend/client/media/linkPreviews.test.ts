import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MatrixEvent, Room } from 'matrix-js-sdk'
import { connectTestServer, TEST_HS, type Call, type Reply } from '../core/testServer'
import { resetPerStartCaches, state } from '../core/state'
import { getLinkPreview, previewRecord, previewTarget, roomPreviewsEnabled } from './linkPreviews'

const ME = '@me:hs.example'
const BASE = TEST_HS
const V1 = '/_matrix/client/v1/media/preview_url'
const LEGACY = '/_matrix/media/v3/preview_url'
const thumb = (server: string, id: string) =>
  `${BASE}/_matrix/client/v1/media/thumbnail/${server}/${id}?width=600&height=600&method=scale&allow_redirect=true`

let warn: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  state.client = null
  resetPerStartCaches()
  vi.useRealTimers()
  warn.mockRestore()
})

describe('the preview record', () => {
  it.each([
    [
      'all four fields',
      {
        'og:title': 'Launch',
        'og:description': 'What shipped',
        'og:site_name': 'Velmo',
        'og:image': 'mxc://hs.example/abc',
        'og:image:width': 1200,
      },
      {
        title: 'Launch',
        description: 'What shipped',
        siteName: 'Velmo',
        image: thumb('hs.example', 'abc'),
      },
    ],
    [
      'markup and line breaks as plain text on one line',
      { 'og:title': '  <script>x()</script>\n\n<b>Bold</b>\t', 'og:description': 'a\r\nb' },
      { title: '<script>x()</script> <b>Bold</b>', description: 'a b' },
    ],
    [
      'control and bidi override characters taken out',
      { 'og:title': 'pay\u202Egpj.exe\u0007 \u2066now\u2069' },
      { title: 'pay gpj.exe now' },
    ],
    [
      'a picture from a remote server as the homeserver’s copy',
      { 'og:title': 'T', 'og:image': 'mxc://other.example/xyz' },
      { title: 'T', image: thumb('other.example', 'xyz') },
    ],
    [
      'a picture at a web address dropped',
      { 'og:title': 'T', 'og:image': 'https://tracker.example/pixel.png' },
      { title: 'T' },
    ],
    [
      'a malformed content URI dropped',
      { 'og:title': 'T', 'og:image': 'mxc://hs.example/../../logout' },
      { title: 'T' },
    ],
    [
      'a picture alone',
      { 'og:image': 'mxc://hs.example/abc' },
      { image: thumb('hs.example', 'abc') },
    ],
    [
      'values that are not text or only blank left out',
      { 'og:title': 42, 'og:description': ' \n ', 'og:site_name': ['x'], 'og:image': {} },
      null,
    ],
    ['a site name alone counted as nothing', { 'og:site_name': 'Velmo' }, null],
    ['an empty answer counted as nothing', {}, null],
    ['an answer that is no object counted as nothing', ['og:title'], null],
  ])('keeps %s', (_, answer, expected) => {
    expect(previewRecord(answer, BASE)).toEqual(expected)
  })

  it('cuts a huge title without splitting a character', () => {
    const record = previewRecord({ 'og:title': '😀'.repeat(5000) }, BASE)
    expect(Array.from(record!.title!)).toHaveLength(300)
    expect(record!.title!.endsWith('😀')).toBe(true)
  })
})

describe('which addresses are previewed', () => {
  it.each([
    ['https://example.com/a?b=1#frag', 'https://example.com/a?b=1'],
    ['http://example.com', 'http://example.com/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['mxc://hs.example/abc', null],
    ['https://user:pw@example.com/', null],
    ['www.example.com', null],
  ])('%s is asked as %s', (url, target) => {
    expect(previewTarget(url)).toBe(target)
  })
})

const PAGE = { 'og:title': 'Launch', 'og:site_name': 'Velmo' }

function server(answer: (call: Call) => Reply | undefined, versions = ['v1.11']) {
  return connectTestServer(answer, { userId: ME, fullPaths: true, versions: { versions } })
}

describe('asking the homeserver', () => {
  it('asks once per address, without the fragment, at the start of the minute', async () => {
    vi.useFakeTimers({ now: Date.UTC(2025, 0, 1, 12, 30, 45), toFake: ['Date'] })
    const { calls } = server(() => [200, PAGE])
    const [a, b] = await Promise.all([
      getLinkPreview('https://example.com/a#one'),
      getLinkPreview('https://example.com/a#two'),
    ])
    expect(await getLinkPreview('https://example.com/a')).toEqual({
      url: 'https://example.com/a',
      title: 'Launch',
      siteName: 'Velmo',
    })
    expect([a?.url, b?.url]).toEqual(['https://example.com/a#one', 'https://example.com/a#two'])
    expect(calls.map((c) => [c.path, c.query])).toEqual([
      [V1, { url: 'https://example.com/a', ts: String(Date.UTC(2025, 0, 1, 12, 30)) }],
    ])
  })

  it('uses the old media API on a server before Matrix 1.11', async () => {
    const { calls } = server(() => [200, PAGE], ['v1.1', 'v1.10'])
    await getLinkPreview('https://example.com/')
    expect(calls.map((c) => c.path)).toEqual([LEGACY])
  })

  it('asks nothing for an address that is not http(s)', async () => {
    const { calls } = server(() => [200, PAGE])
    expect(await getLinkPreview('ftp://example.com/')).toBeNull()
    expect(calls).toEqual([])
  })

  it.each([
    ['M_UNRECOGNIZED', [400, { errcode: 'M_UNRECOGNIZED' }]],
    ['a 404', [404, {}]],
  ] as [string, Reply][])('stops asking after %s: the server has no previews', async (_, reply) => {
    const { calls } = server(() => reply)
    expect(await getLinkPreview('https://example.com/1')).toBeNull()
    expect(await getLinkPreview('https://example.com/2')).toBeNull()
    expect(calls).toHaveLength(1)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(String(warn.mock.calls[0]![0])).toMatch(/^\[chat\] /)
  })

  it('remembers a failed page as no preview but keeps asking about others', async () => {
    const { calls } = server((c) =>
      c.query.url!.endsWith('/bad') ? [502, { errcode: 'M_UNKNOWN' }] : [200, PAGE],
    )
    expect(await getLinkPreview('https://example.com/bad')).toBeNull()
    expect(await getLinkPreview('https://example.com/bad')).toBeNull()
    expect(await getLinkPreview('https://example.com/good')).toMatchObject({ title: 'Launch' })
    expect(calls).toHaveLength(2)
    expect(warn).toHaveBeenCalledTimes(1)
  })

  it('forgets every answer when a client starts, and hands none to the next one', async () => {
    let title = 'first account'
    const { calls } = server(() => [200, { 'og:title': title }])
    expect(await getLinkPreview('https://example.com/')).toMatchObject({ title })
    resetPerStartCaches()
    title = 'second account'
    expect(await getLinkPreview('https://example.com/')).toMatchObject({ title })
    expect(calls).toHaveLength(2)
  })

  it('drops an answer that arrives after the client changed', async () => {
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const { client } = server(() => [200, PAGE])
    vi.spyOn(client.http, 'authedRequest').mockImplementationOnce(async () => {
      await held
      return PAGE
    })
    const pending = getLinkPreview('https://example.com/')
    await vi.waitFor(() => expect(client.http.authedRequest).toHaveBeenCalled())
    state.generation++
    release()
    expect(await pending).toBeNull()
  })

  it('gives nothing without a client', async () => {
    expect(await getLinkPreview('https://example.com/')).toBeNull()
  })
})

describe('the room’s switch for previews', () => {
  const ROOM = '!room:hs.example'

  function roomWith(content: object | null) {
    const { client } = connectTestServer(() => undefined, { userId: ME })
    const room = new Room(ROOM, client, ME)
    if (content) {
      room.currentState.setStateEvents([
        new MatrixEvent({
          type: 'org.matrix.room.preview_urls',
          state_key: '',
          content,
          sender: ME,
          room_id: ROOM,
          event_id: '$p',
        }),
      ])
    }
    client.store.storeRoom(room)
  }

  it.each([
    ['no setting', null, true],
    ['disable true', { disable: true }, false],
    ['disable false', { disable: false }, true],
    ['disable as text', { disable: 'true' }, true],
  ])('with %s previews are on: %s', (_, content, on) => {
    roomWith(content)
    expect(roomPreviewsEnabled(ROOM)).toBe(on)
  })

  it('is off for a room the client does not have, or without a client', () => {
    expect(roomPreviewsEnabled(ROOM)).toBe(false)
    roomWith(null)
    expect(roomPreviewsEnabled('!other:hs.example')).toBe(false)
  })
})
