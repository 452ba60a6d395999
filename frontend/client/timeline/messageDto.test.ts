import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  createClient,
  EventStatus,
  EventType,
  MatrixEvent,
  MemoryStore,
  Room,
  type MatrixClient,
} from 'matrix-js-sdk'
import { DecryptionFailureCode } from 'matrix-js-sdk/lib/crypto-api'
import { DecryptionError, type CryptoBackend } from 'matrix-js-sdk/lib/common-crypto/CryptoBackend'
import { getReadUpTo, listMessages, timelineContext } from './messages'
import { toMessageDto, type ChatMessageDto, type MessageDto } from './messageDto'
import { state } from '../core/state'

const HS = 'https://hs.example'
const ME = '@me:hs.example'
const BOB = '@bob:hs.example'
const ROOM = '!room:hs.example'
const NOW = Date.now()
let client: MatrixClient
let room: Room
let seq = 0

type Fields = Record<string, unknown>

function ev(fields: Fields): MatrixEvent {
  seq++
  return new MatrixEvent({
    room_id: ROOM,
    sender: BOB,
    event_id: `$e${seq}`,
    origin_server_ts: NOW - 60_000 + seq,
    ...fields,
  })
}
const msg = (id: string, body: string, content: Fields = {}, fields: Fields = {}) =>
  ev({
    event_id: id,
    type: EventType.RoomMessage,
    content: { msgtype: 'm.text', body, ...content },
    ...fields,
  })
const edit = (target: string, body: string, sender = BOB) =>
  ev({
    type: EventType.RoomMessage,
    sender,
    content: {
      msgtype: 'm.text',
      body: `* ${body}`,
      'm.new_content': { msgtype: 'm.text', body },
      'm.relates_to': { rel_type: 'm.replace', event_id: target },
    },
  })
const reaction = (target: string, key: string, sender = BOB, id?: string) =>
  ev({
    ...(id ? { event_id: id } : {}),
    type: EventType.Reaction,
    sender,
    content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key } },
  })
const member = (userId: string, content: Fields, prev?: Fields) =>
  ev({
    type: EventType.RoomMember,
    sender: userId,
    state_key: userId,
    content,
    ...(prev ? { unsigned: { prev_content: prev } } : {}),
  })
const encrypted = (id: string, ageMs: number, sender = BOB) =>
  ev({
    event_id: id,
    type: EventType.RoomMessageEncrypted,
    sender,
    origin_server_ts: Date.now() - ageMs,
    content: { algorithm: 'm.megolm.v1.aes-sha2', ciphertext: 'x', session_id: 's' },
  })

async function add(...events: MatrixEvent[]): Promise<void> {
  for (const event of events) {
    await room.addLiveEvents([event], { addToState: event.isState() })
  }
}

function byId(list: MessageDto[], id: string): ChatMessageDto {
  const found = list.find((m) => m.id === id)
  if (!found) throw new Error(`${id} not listed`)
  return found as ChatMessageDto
}

beforeEach(async () => {
  client = createClient({ baseUrl: HS, userId: ME, store: new MemoryStore() })
  state.client = client
  room = new Room(ROOM, client, ME)
  client.store.storeRoom(room)
  await add(
    member(ME, { membership: 'join', displayname: 'Me' }),
    member(BOB, { membership: 'join', displayname: 'Bob', avatar_url: 'mxc://hs.example/bobpic' }),
  )
})
afterEach(() => {
  state.client = null
})

describe('listMessages', () => {
  it('lists messages and join lines in timeline order and nothing else', async () => {
    const thread = '$root'
    await add(
      msg('$root', 'root'),
      msg('$plain', 'hello'),
      edit('$plain', 'hello!'),
      reaction('$plain', '👍'),
      msg('$verify', 'verify', { msgtype: 'm.key.verification.request' }),
      ev({ event_id: '$topic', type: 'm.room.topic', state_key: '', content: { topic: 't' } }),
      ev({ event_id: '$move', type: 'io.velmo.game.move', content: { x: 1 } }),
      msg('$threaded', 'in thread', {
        'm.relates_to': { rel_type: 'm.thread', event_id: thread, is_falling_back: true },
      }),
      member(
        '@carol:hs.example',
        { membership: 'join', displayname: 'Carol' },
        { membership: 'invite' },
      ),
      member(BOB, { membership: 'join', displayname: 'Bobby' }, { membership: 'join' }),
      encrypted('$enc', 1000),
      msg('$gone', 'deleted', {}, { unsigned: { redacted_because: { type: 'm.room.redaction' } } }),
    )
    const list = listMessages(ROOM)
    // The first two are the joins of the room's members, made before each test.
    expect(list.map((m) => m.id).slice(2)).toEqual(['$root', '$plain', expect.any(String), '$enc'])
    expect(list.map((m) => m.body)).toEqual([
      'Me joined the room',
      'Bobby joined the room',
      'root',
      'hello!',
      'Carol joined the room',
      'Decrypting…',
    ])
  })

  it('is empty for an unknown room or without a client', () => {
    expect(listMessages('!unknown:hs.example')).toEqual([])
    state.client = null
    expect(listMessages(ROOM)).toEqual([])
  })

  it('shows the latest edit by the sender, keeping the reply of the first version', async () => {
    await add(
      msg('$target', 'original question'),
      msg('$m', 'first', { 'm.relates_to': { 'm.in_reply_to': { event_id: '$target' } } }),
      edit('$m', 'second'),
      edit('$m', 'third'),
      edit('$m', 'forged by someone else', '@mallory:hs.example'),
    )
    const m = byId(listMessages(ROOM), '$m')
    expect(m).toMatchObject({ body: 'third', edited: true })
    expect(m.replyTo).toEqual({ id: '$target', senderName: 'Bob', body: 'original question' })
    expect(byId(listMessages(ROOM), '$target').edited).toBe(false)
  })

  it('counts reactions, marks our own, and orders by count then first appearance', async () => {
    await add(
      msg('$m', 'react to me'),
      reaction('$m', '🎉'),
      reaction('$m', '👍', BOB),
      reaction('$m', '👍', ME),
      reaction('$m', '🎉', '@carol:hs.example'),
      reaction('$m', '😢', '@carol:hs.example', '$sad'),
      reaction('$m', '🔥', '@carol:hs.example'),
    )
    const sad = room.findEventById('$sad')!
    sad.makeRedacted(ev({ type: EventType.RoomRedaction, redacts: '$sad', content: {} }), room)
    expect(byId(listMessages(ROOM), '$m').reactions).toEqual([
      { key: '🎉', count: 2, mine: false },
      { key: '👍', count: 2, mine: true },
      { key: '🔥', count: 1, mine: false },
    ])
  })

  it('maps sender, avatar, mentions and HTML of a message', async () => {
    await add(
      msg('$html', 'hi', {
        format: 'org.matrix.custom.html',
        formatted_body: '<b>hi</b>',
        'm.mentions': { user_ids: [ME] },
      }),
      msg('$nofmt', 'plain', { formatted_body: '<b>ignored</b>', 'm.mentions': { user_ids: ME } }),
      msg('$mine', 'mine', {}, { sender: ME }),
    )
    const list = listMessages(ROOM)
    expect(byId(list, '$html')).toMatchObject({
      sender: BOB,
      senderName: 'Bob',
      formattedBody: '<b>hi</b>',
      mentionsMe: true,
      isMe: false,
      encrypted: false,
      avatarUrl: expect.stringContaining('/_matrix/client/v1/media/thumbnail/hs.example/bobpic'),
    })
    expect(byId(list, '$nofmt').formattedBody).toBeUndefined()
    expect(byId(list, '$nofmt').mentionsMe).toBe(false)
    expect(byId(list, '$mine')).toMatchObject({ isMe: true, senderName: 'Me' })
  })

  it('adds a game start only when it names a known game and an opponent', async () => {
    const start = (id: string, extra: Fields) =>
      msg(id, 'challenge', { msgtype: 'io.velmo.game.start', ...extra })
    await add(
      start('$chess', { game: 'chess', opponent: ME }),
      start('$odd', { game: 'go', opponent: ME }),
      start('$alone', { game: 'battleship', opponent: '' }),
    )
    const list = listMessages(ROOM)
    expect(byId(list, '$chess').game).toMatchObject({
      id: '$chess',
      kind: 'chess',
      challenger: BOB,
      opponent: ME,
      challengerColor: 'white',
    })
    expect(byId(list, '$odd').game).toBeUndefined()
    expect(byId(list, '$alone').game).toBeUndefined()
  })

  it.each<[string, EventStatus[], string | undefined]>([
    ['sending', [], 'sending'],
    ['encrypting', [EventStatus.ENCRYPTING], 'sending'],
    ['queued', [EventStatus.QUEUED], 'sending'],
    ['failed', [EventStatus.NOT_SENT], 'failed'],
    ['sent', [EventStatus.SENT], undefined],
  ])('shows a local echo that is %s', async (_, steps, status) => {
    const echo = msg('~local', 'typed text', {}, { sender: ME })
    echo.setStatus(EventStatus.SENDING)
    room.addPendingEvent(echo, 'txn1')
    for (const step of steps) room.updatePendingEvent(echo, step, '$server')
    const shown = listMessages(ROOM).at(-1) as ChatMessageDto
    expect(shown).toMatchObject({ body: 'typed text', isMe: true })
    expect(shown.status).toBe(status)
  })

  it('drops a cancelled local echo', async () => {
    const echo = msg('~local', 'never mind', {}, { sender: ME })
    echo.setStatus(EventStatus.SENDING)
    room.addPendingEvent(echo, 'txn1')
    room.updatePendingEvent(echo, EventStatus.NOT_SENT)
    room.updatePendingEvent(echo, EventStatus.CANCELLED)
    expect(listMessages(ROOM).map((m) => m.id)).not.toContain('~local')
  })
})

describe('reply previews', () => {
  const reply = (id: string, relation: Fields) => msg(id, 'answer', { 'm.relates_to': relation })
  const inReplyTo = (eventId: string) => ({ 'm.in_reply_to': { event_id: eventId } })

  it.each<[string, MatrixEvent[], Fields, unknown]>([
    [
      'loaded target',
      [msg('$t', 'question')],
      inReplyTo('$t'),
      { id: '$t', senderName: 'Bob', body: 'question' },
    ],
    [
      'target not loaded',
      [],
      inReplyTo('$missing'),
      { id: '$missing', senderName: 'message', body: '' },
    ],
    [
      'sender without a display name',
      [msg('$t', 'q', {}, { sender: '@dave:hs.example' })],
      inReplyTo('$t'),
      { id: '$t', senderName: 'dave', body: 'q' },
    ],
    [
      'photo',
      [msg('$t', 'cat.png', { msgtype: 'm.image', url: 'mxc://hs.example/cat' })],
      inReplyTo('$t'),
      { id: '$t', senderName: 'Bob', body: '📷 Photo' },
    ],
    [
      'still encrypted',
      [encrypted('$t', 1000)],
      inReplyTo('$t'),
      { id: '$t', senderName: 'Bob', body: '🔒 encrypted message' },
    ],
    [
      'reply inside a thread',
      [msg('$t', 'q')],
      { rel_type: 'm.thread', event_id: '$root', is_falling_back: false, ...inReplyTo('$t') },
      { id: '$t', senderName: 'Bob', body: 'q' },
    ],
    [
      'thread fallback is no reply',
      [msg('$t', 'q')],
      { rel_type: 'm.thread', event_id: '$root', is_falling_back: true, ...inReplyTo('$t') },
      undefined,
    ],
  ])('%s', async (_, targets, relation, expected) => {
    await add(...targets)
    const answer = reply('$a', relation)
    const ctx = timelineContext(client, room, room.getLiveTimeline().getEvents())
    expect((toMessageDto(answer, ctx) as ChatMessageDto).replyTo).toEqual(expected)
  })
})

describe('encrypted placeholders', () => {
  const failing = (code?: DecryptionFailureCode) =>
    ({
      decryptEvent: async () => {
        throw code ? new DecryptionError(code, 'no key') : new Error('broken')
      },
    }) as unknown as CryptoBackend

  it.each<[string, number, DecryptionFailureCode | null | undefined, Fields]>([
    [
      '10 s old, still decrypting',
      10_000,
      null,
      { locked: false, lockedPermanent: false, body: 'Decrypting…' },
    ],
    [
      '31 s old, given up',
      31_000,
      null,
      {
        locked: true,
        lockedPermanent: false,
        body: '🔒 This message can’t be decrypted on this device',
      },
    ],
    [
      'sent before joining',
      1000,
      DecryptionFailureCode.HISTORICAL_MESSAGE_USER_NOT_JOINED,
      { locked: true, lockedPermanent: true, body: '🔒 Sent before you joined — not available' },
    ],
    [
      'recovery key reset',
      1000,
      DecryptionFailureCode.HISTORICAL_MESSAGE_WORKING_BACKUP,
      {
        locked: true,
        lockedPermanent: true,
        body: '🔒 Sent before your recovery key was reset — can’t be recovered',
      },
    ],
    [
      'no key backup',
      1000,
      DecryptionFailureCode.HISTORICAL_MESSAGE_NO_KEY_BACKUP,
      {
        locked: true,
        lockedPermanent: false,
        body: '🔒 Sent before you set up this device — restore your recovery code (Settings → Security) to try to recover it',
      },
    ],
    [
      'unknown session',
      1000,
      DecryptionFailureCode.MEGOLM_UNKNOWN_INBOUND_SESSION_ID,
      {
        locked: true,
        lockedPermanent: false,
        body: '🔒 This message can’t be decrypted on this device',
      },
    ],
    [
      'failure without a code',
      1000,
      undefined,
      {
        locked: true,
        lockedPermanent: false,
        body: '🔒 This message can’t be decrypted on this device',
      },
    ],
  ])('%s', async (_, ageMs, code, expected) => {
    const event = encrypted('$enc', ageMs)
    if (code !== null) await event.attemptDecryption(failing(code))
    await add(event)
    expect(listMessages(ROOM).at(-1)).toEqual({
      id: '$enc',
      sender: BOB,
      senderName: 'Bob',
      ts: event.getTs(),
      isMe: false,
      avatarUrl: expect.any(String),
      encrypted: true,
      ...expected,
    })
  })

  it('shows a decrypted message as an encrypted message', async () => {
    const event = encrypted('$enc', 1000)
    await event.attemptDecryption({
      decryptEvent: async () => ({
        clearEvent: { type: 'm.room.message', content: { msgtype: 'm.text', body: 'secret' } },
      }),
    } as unknown as CryptoBackend)
    await add(event)
    expect(listMessages(ROOM).at(-1)).toMatchObject({
      body: 'secret',
      encrypted: true,
      edited: false,
    })
  })
})

describe('attachments', () => {
  const file = {
    url: 'mxc://hs.example/enc',
    key: { k: 'key' },
    iv: 'iv',
    hashes: { sha256: 'h' },
    v: 'v2',
  }
  const download = (id: string) =>
    expect.stringMatching(new RegExp(`/media/download/hs.example/${id}\\?`))

  it.each<[string, Fields, unknown]>([
    [
      'plain image with caption',
      {
        msgtype: 'm.image',
        url: 'mxc://hs.example/pic',
        filename: 'pic.png',
        body: 'look!',
        info: { mimetype: 'image/png', size: 10, w: 4, h: 3 },
      },
      {
        url: download('pic'),
        thumbUrl: expect.stringMatching(
          /\/media\/thumbnail\/hs.example\/pic\?width=800&height=600&method=scale/,
        ),
        name: 'pic.png',
        caption: 'look!',
        mimetype: 'image/png',
        size: 10,
        width: 4,
        height: 3,
        isImage: true,
      },
    ],
    [
      'plain file named by its body',
      { msgtype: 'm.file', url: 'mxc://hs.example/doc', body: 'report.pdf' },
      { url: download('doc'), thumbUrl: download('doc'), name: 'report.pdf', isImage: false },
    ],
    [
      'encrypted image keeps what decrypting needs',
      { msgtype: 'm.image', file, body: 'x.png', filename: 'x.png' },
      {
        url: download('enc'),
        thumbUrl: download('enc'),
        name: 'x.png',
        isImage: true,
        encrypted: file,
      },
    ],
    [
      'malformed address',
      { msgtype: 'm.audio', url: 'https://evil.example/a.mp3' },
      { url: '', thumbUrl: '', name: 'file', isImage: false },
    ],
    ['no address at all', { msgtype: 'm.video', body: 'clip' }, undefined],
    ['text message', { msgtype: 'm.text', body: 'x', url: 'mxc://hs.example/pic' }, undefined],
  ])('%s', async (_, content, expected) => {
    await add(msg('$f', '', content))
    expect(byId(listMessages(ROOM), '$f').attachment).toEqual(expected)
  })
})

describe('join lines', () => {
  const ERIN = '@erin:hs.example'
  it.each<[string, MatrixEvent[], string]>([
    [
      'named by the member’s current name',
      [
        member(ERIN, { membership: 'join', displayname: 'Erin' }),
        member(
          ERIN,
          { membership: 'join', displayname: 'Erin B' },
          { membership: 'join', displayname: 'Erin' },
        ),
      ],
      'Erin B joined the room',
    ],
    [
      'user id when there is no name',
      [member(ERIN, { membership: 'join' }, { membership: 'leave' })],
      `${ERIN} joined the room`,
    ],
  ])('%s', async (_, events, body) => {
    await add(...events)
    const lines = listMessages(ROOM).filter((m) => 'system' in m && m.sender === ERIN)
    expect(lines).toEqual([
      {
        id: events[0]!.getId(),
        sender: ERIN,
        senderName: body.replace(' joined the room', ''),
        body,
        ts: events[0]!.getTs(),
        isMe: false,
        system: true,
      },
    ])
  })
})

describe('getReadUpTo', () => {
  const receipt = (eventId: string, synthetic = false) => {
    room.addReceipt(
      new MatrixEvent({
        type: 'm.receipt',
        room_id: ROOM,
        content: { [eventId]: { 'm.read.private': { [ME]: { ts: NOW } } } },
      }),
      synthetic,
    )
  }

  it.each<[string, string | null, boolean, string | null]>([
    ['receipt on a message', '$m2', false, '$m2'],
    ['receipt on a reaction walks back to the message before it', '$r', false, '$m2'],
    ['an assumed position does not count', '$m2', true, null],
    ['no receipt', null, false, null],
    ['receipt on an event outside the loaded timeline', '$elsewhere', false, null],
  ])('%s', async (_, at, synthetic, expected) => {
    await add(msg('$m1', 'one'), msg('$m2', 'two'), reaction('$m1', '👍', BOB, '$r'))
    if (at) receipt(at, synthetic)
    expect(getReadUpTo(ROOM)).toBe(expected)
  })
})
