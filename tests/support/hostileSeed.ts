// A conversation written by someone who wants to break the reader's screen:
// every hostile payload the front end knows of, placed through the HTTP API
// as raw events in each place where text from outside reaches the list —
// bodies, formatted bodies, sender names, reply quotes, file names and the
// link preview cards the homeserver reads from pages.
import { HOSTILE, HOSTILE_GROUPS, hostileGiants } from '../../frontend/views/timeline/hostile'
import { api, createRoom } from './matrix'
import { HS_URL, registerUser, type RegisteredUser } from './synapse'
import type { PageServer } from './timeline'
import { TINY_PNG } from './chat'

/** How many payloads went into each place, counting only what the server took. */
export type Placements = Record<
  'body' | 'formattedBody' | 'displayName' | 'reply' | 'fileName' | 'preview',
  number
>

export interface HostileRoom {
  roomId: string
  name: string
  placements: Placements
  /** Why the server turned payloads away. */
  refused: string[]
  /** Events the list must show as rows: every well-formed one placed. */
  shownIds: string[]
  /** Events shaped in ways no client sends; shown or skipped, never a crash. */
  malformedIds: string[]
  /** Each preview page's title, as the card must read it. */
  previewTitles: string[]
  /** The hostile display names the server kept. */
  displayNames: string[]
  /** The newest message's text, the one the list opens on. */
  lastWord: string
}

// Synapse keeps display names up to this many characters.
const MAX_DISPLAYNAME = 256
// Events larger than 64 KiB are refused; the giants that fit stay in.
const MAX_EVENT_JSON = 60_000

let txn = 0
async function send(
  user: RegisteredUser,
  roomId: string,
  content: Record<string, unknown>,
  type = 'm.room.message',
): Promise<string> {
  const path = `/rooms/${encodeURIComponent(roomId)}/send/${type}/h${Date.now()}-${txn++}`
  return (await api<{ event_id: string }>(user, 'PUT', path, content)).event_id
}

async function upload(user: RegisteredUser, bytes: Uint8Array, name: string): Promise<string> {
  const res = await fetch(
    `${HS_URL}/_matrix/media/v3/upload?filename=${encodeURIComponent(name)}`,
    {
      method: 'POST',
      headers: { Authorization: `Bearer ${user.accessToken}`, 'Content-Type': 'image/png' },
      body: new Blob([new Uint8Array(bytes)]),
    },
  )
  if (!res.ok) throw new Error(`upload: HTTP ${res.status} ${await res.text()}`)
  return ((await res.json()) as { content_uri: string }).content_uri
}

/** One payload from each group, then on through the corpus: a spread, not the first few. */
function spread(count: number, offset = 0): string[] {
  const firsts = Object.values(HOSTILE_GROUPS).map((g) => g[offset % g.length]!)
  const rest = HOSTILE.filter((_, i) => i % 17 === offset % 17)
  return [...firsts, ...rest].slice(0, count)
}

// Names a file-sharing person would try on top of the markup corpus.
const FILE_NAMES = [
  '../../../../etc/passwd',
  'invoice\u202egpj.exe',
  `"><img src=x onerror=alert(1)>.png`,
  `${'very-long-file-name-'.repeat(60)}.pdf`,
  'CON',
  '',
]

/**
 * Creates the room (the writer's, the reader invited and joined) and fills
 * it. The extra senders each get a hostile display name and say something.
 */
export async function seedHostileRoom(
  writer: RegisteredUser,
  reader: RegisteredUser,
  pages: PageServer,
): Promise<HostileRoom> {
  const name = 'Hostile ground'
  const roomId = await createRoom(writer, {
    name,
    preset: 'public_chat',
    invite: [reader.userId],
  })
  await api(reader, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
  const placements: Placements = {
    body: 0,
    formattedBody: 0,
    displayName: 0,
    reply: 0,
    fileName: 0,
    preview: 0,
  }
  const shownIds: string[] = []
  const malformedIds: string[] = []
  const refused: string[] = []
  // A payload the server will not store (Synapse fails on some NUL
  // characters) never reaches a client; it is left out of the count.
  const place = async (content: Record<string, unknown>, type?: string) => {
    try {
      return await send(writer, roomId, content, type)
    } catch (err) {
      refused.push(String(err).slice(0, 200))
      return null
    }
  }
  const shown = async (content: Record<string, unknown>, type?: string) => {
    const id = await place(content, type)
    if (id) shownIds.push(id)
    return id
  }

  // Every payload as the plain body of a message, as most clients send text.
  for (const body of HOSTILE) if (await shown({ msgtype: 'm.text', body })) placements.body++
  // Every payload as markup, in the three text kinds that carry it.
  const kinds = ['m.text', 'm.notice', 'm.emote']
  const formatted: string[] = []
  for (const [i, html] of HOSTILE.entries()) {
    const id = await shown({
      msgtype: kinds[i % kinds.length],
      body: `formatted ${i}`,
      format: 'org.matrix.custom.html',
      formatted_body: html,
    })
    if (!id) continue
    formatted.push(id)
    placements.formattedBody++
  }
  for (const [what, html] of Object.entries(hostileGiants())) {
    const content = {
      msgtype: 'm.text',
      body: what,
      format: 'org.matrix.custom.html',
      formatted_body: html,
    }
    if (JSON.stringify(content).length > MAX_EVENT_JSON) continue
    if (await shown(content)) placements.formattedBody++
  }

  // Replies: to hostile messages, with hostile fallbacks of their own, and
  // one pointing at an event id that is itself a payload.
  for (const [i, payload] of spread(16, 3).entries()) {
    const target = formatted[(i * 37) % formatted.length]!
    const id = await shown({
      msgtype: 'm.text',
      body: `> <@evil:evil.example> ${payload}\n\nreply ${i}`,
      format: 'org.matrix.custom.html',
      formatted_body: `<mx-reply><blockquote><a href="https://matrix.to/#/${encodeURIComponent(roomId)}/${target}">In reply to</a> ${payload}</blockquote></mx-reply>reply ${i}`,
      'm.relates_to': { 'm.in_reply_to': { event_id: target } },
    })
    if (id) placements.reply++
  }
  const nowhere = await shown({
    msgtype: 'm.text',
    body: 'reply to nothing real',
    'm.relates_to': { 'm.in_reply_to': { event_id: HOSTILE[0] } },
  })
  if (nowhere) placements.reply++

  // Files whose names are payloads, with sizes no file has.
  const mxc = await upload(writer, TINY_PNG, 'dot.png')
  // Synapse refuses fractions and numbers past 2^53 (1e30 never arrives),
  // so these are the worst sizes a client can be sent.
  const sizes = [-1, Number.MAX_SAFE_INTEGER, -Number.MAX_SAFE_INTEGER, 0]
  const fileKinds = ['m.file', 'm.image', 'm.video', 'm.audio']
  for (const [i, fileName] of [...spread(12, 5), ...FILE_NAMES].entries()) {
    const id = await shown({
      msgtype: fileKinds[i % fileKinds.length],
      body: fileName,
      filename: fileName,
      url: mxc,
      info: {
        size: sizes[i % sizes.length],
        mimetype: i % 2 ? 'image/png' : `text/html"><script>alert(1)</script>`,
        w: i % 3 ? 1 : 100_000,
        h: i % 3 ? 100_000 : 1,
      },
    })
    if (id) placements.fileName++
  }
  // Events no well-behaved client sends.
  const malformed: [Record<string, unknown>, string?][] = [
    [{ msgtype: 'm.text' }],
    [{ msgtype: 'm.text', body: 12345 }],
    [{ msgtype: 'm.text', body: { html: '<script>alert(1)</script>' } }],
    [{ msgtype: 'org.evil.unknown', body: '<img src=x onerror=alert(1)> unknown kind' }],
    [{ msgtype: 'm.image', body: 'foreign.png', url: 'https://evil.example/x.png' }],
    [{ msgtype: 'm.file', body: 'foreign.bin', url: 'https://evil.example/x.bin' }],
    [{ msgtype: 'm.video', body: 'foreign.mp4', url: 'https://evil.example/x.mp4' }],
    [
      {
        msgtype: 'm.image',
        body: 'thumb.png',
        url: mxc,
        info: { thumbnail_url: 'https://evil.example/t.png', size: 'huge' },
      },
    ],
    [
      {
        msgtype: 'm.file',
        body: 'sealed.bin',
        file: {
          url: 'https://evil.example/x',
          key: { kty: 'oct', k: '<script>', alg: 'A256CTR', ext: true, key_ops: ['encrypt'] },
          iv: 'not base64',
          hashes: { sha256: 'nope' },
          v: 'v2',
        },
      },
    ],
    [{ msgtype: 'm.image', body: 'nothing at all' }],
    [{ msgtype: 'm.location', body: 'here', geo_uri: 'javascript:alert(1)' }],
    [{ msgtype: 'm.text', body: 'x', format: 'org.matrix.custom.html', formatted_body: 42 }],
    [{ body: 'no kind', url: 'https://evil.example/x.png' }, 'm.sticker'],
  ]
  for (const [content, type] of malformed) {
    const id = await place(content, type)
    if (id) malformedIds.push(id)
  }

  // Other senders whose display names are payloads; the writer's own too.
  const displayNames: string[] = []
  const namePayloads = spread(9, 7).map((p) => p.slice(0, MAX_DISPLAYNAME))
  const [writerName, ...otherNames] = namePayloads
  const named = async (user: RegisteredUser, displayname: string) => {
    await api(user, 'PUT', `/profile/${encodeURIComponent(user.userId)}/displayname`, {
      displayname,
    })
    const kept = await api<{ displayname?: string }>(
      user,
      'GET',
      `/profile/${encodeURIComponent(user.userId)}/displayname`,
    )
    if (kept.displayname !== displayname) return
    displayNames.push(displayname)
    placements.displayName++
  }
  await named(writer, writerName!)
  for (const [i, displayname] of otherNames.entries()) {
    const extra = await registerUser({ prefix: 'hostile' })
    await named(extra, displayname)
    await api(extra, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
    shownIds.push(await send(extra, roomId, { msgtype: 'm.text', body: HOSTILE[i * 11]! }))
    placements.body++
  }

  // Pages whose preview tags are payloads, last so their cards are on screen
  // when the room opens.
  const previewTitles: string[] = []
  for (const [i, title] of spread(12, 11).entries()) {
    const description = HOSTILE[(i * 23 + 5) % HOSTILE.length]!
    const siteName = HOSTILE[(i * 29 + 9) % HOSTILE.length]!
    const url = pages.page(`/hostile-${i}`, { title, description, siteName })
    if (!(await shown({ msgtype: 'm.text', body: `Have a look at ${url} before lunch` }))) continue
    previewTitles.push(title)
    placements.preview += 3
  }

  const lastWord = 'That is everything from me'
  shownIds.push(await send(writer, roomId, { msgtype: 'm.text', body: lastWord }))
  return {
    roomId,
    name,
    placements,
    refused,
    shownIds,
    malformedIds,
    previewTitles,
    displayNames,
    lastWord,
  }
}
