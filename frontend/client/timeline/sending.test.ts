import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  createClient,
  EventStatus,
  EventType,
  MatrixEvent,
  MemoryStore,
  PendingEventOrdering,
  Room,
  type MatrixClient,
} from 'matrix-js-sdk'
import type { MessageContent } from './formatting'
import { listMessages } from './messages'
import { ENVELOPE_BYTES, MAX_EVENT_BYTES, MessageTooLargeError } from './messageSize'
import type { ChatMessageDto } from './messageDto'
import {
  cancelSend,
  editContent,
  editMessage,
  messageOverLimit,
  ownReaction,
  replyContent,
  retrySend,
  sendMessage,
  toggleReaction,
} from './sending'
import { state } from '../core/state'

const ME = '@me:hs.example'
const BOB = '@bob:hs.example'
const ROOM = '!room:hs.example'

const content = (body: string, extra: Partial<MessageContent> = {}): MessageContent => ({
  msgtype: 'm.text',
  body,
  ...extra,
})

describe('content of replies and edits', () => {
  const formatted = content('**new**', {
    format: 'org.matrix.custom.html',
    formatted_body: '<strong>new</strong>',
    'm.mentions': { user_ids: [BOB] },
  })

  it.each([
    ['plain', content('new')],
    ['formatted with a mention', formatted],
  ])('an edit of %s text carries the new content inside and a starred body outside', (_, c) => {
    const sent = editContent(c, c.body, '$orig')
    expect(sent.body).toBe(`* ${c.body}`)
    expect(sent['m.new_content']).toEqual(c)
    expect(sent['m.relates_to']).toEqual({ rel_type: 'm.replace', event_id: '$orig' })
    expect(sent.formatted_body).toBe(c.formatted_body)
    expect(sent['m.mentions']).toEqual(c['m.mentions'])
  })

  it('a reply adds the relation and no quoted fallback', () => {
    const sent = replyContent(formatted, '$q')
    expect(sent).toEqual({ ...formatted, 'm.relates_to': { 'm.in_reply_to': { event_id: '$q' } } })
  })
})

describe('ownReaction', () => {
  let seq = 0
  const reaction = (key: string, sender: string, status: EventStatus | null = null) => {
    const event = new MatrixEvent({
      type: EventType.Reaction,
      room_id: ROOM,
      sender,
      event_id: `$r${++seq}`,
      content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$m', key } },
    })
    if (status) event.setStatus(status)
    return event
  }

  it.each<[string, MatrixEvent[], boolean]>([
    ['ours with the key', [reaction('👍', BOB), reaction('👍', ME)], true],
    ['only someone else’s', [reaction('👍', BOB)], false],
    ['ours with another key', [reaction('🎉', ME)], false],
    ['ours, still sending', [reaction('👍', ME, EventStatus.SENDING)], true],
    ['ours, failed to leave', [reaction('👍', ME, EventStatus.NOT_SENT)], false],
  ])('%s', (_, reactions, found) => {
    const own = ownReaction(reactions, ME, '👍')
    expect(own !== undefined).toBe(found)
    if (own) expect(own.getSender()).toBe(ME)
  })
})

// The send queue against a scripted homeserver: each request to a send or
// redact endpoint takes the next scripted answer.
type Answer = 'ok' | 'network' | 429 | 500
interface Sent {
  method: string
  path: string
  body: Record<string, unknown>
}

// Both ways the client can hold local echoes: inside the timeline, or
// detached after it until the server confirms them.
describe.each([PendingEventOrdering.Chronological, PendingEventOrdering.Detached])(
  'sending through the queue, echoes %s',
  (pendingEventOrdering) => {
    let client: MatrixClient
    let script: Answer[]
    let sent: Sent[]
    let counter = 0

    const fetchFn = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
      const url = new URL(String(input))
      const method = init?.method ?? 'GET'
      if (!/\/(send|redact)\//.test(url.pathname)) return Response.json({})
      const answer = script.shift() ?? 'ok'
      if (answer === 'network') throw new TypeError('fetch failed')
      sent.push({
        method,
        path: decodeURIComponent(url.pathname),
        body: JSON.parse(String(init?.body)),
      })
      if (answer === 'ok') return Response.json({ event_id: `$server${++counter}` })
      return Response.json(
        { errcode: answer === 429 ? 'M_LIMIT_EXCEEDED' : 'M_UNKNOWN', retry_after_ms: 5 },
        { status: answer },
      )
    }

    const last = () => listMessages(ROOM).at(-1) as ChatMessageDto

    beforeEach(() => {
      script = []
      sent = []
      client = createClient({
        baseUrl: 'https://hs.example',
        userId: ME,
        accessToken: 't',
        store: new MemoryStore(),
        fetchFn: fetchFn as typeof fetch,
      })
      const room = new Room(ROOM, client, ME, { pendingEventOrdering })
      client.store.storeRoom(room)
      state.client = client
    })
    afterEach(() => {
      state.client = null
    })

    it.each<[string, Answer[], number, string | undefined]>([
      ['delivered at once', ['ok'], 1, undefined],
      ['rate limited, then delivered', [429, 429, 'ok'], 3, undefined],
      ['server error, then delivered', [500, 'ok'], 2, undefined],
      ['rate limited until the queue gives up', [429, 429, 429, 429, 429], 5, 'failed'],
      ['connection lost: no retry', ['network'], 0, 'failed'],
    ])(
      '%s',
      async (_, answers, attempts, status) => {
        script = answers
        const outcome = await sendMessage(ROOM, 'hello there').then(
          () => 'sent',
          () => 'rejected',
        )
        expect(outcome).toBe(status ? 'rejected' : 'sent')
        expect(sent).toHaveLength(attempts)
        expect(new Set(sent.map((s) => s.path)).size).toBeLessThanOrEqual(1)
        expect(last()).toMatchObject({ body: 'hello there', isMe: true })
        expect(last().status).toBe(status)
      },
      60_000,
    )

    it('refuses a message too large for one event before it is queued, and sends one just under', async () => {
      const over = 'x'.repeat(MAX_EVENT_BYTES - ENVELOPE_BYTES)
      expect(await messageOverLimit(ROOM, over)).toBeGreaterThan(MAX_EVENT_BYTES - ENVELOPE_BYTES)
      await expect(sendMessage(ROOM, over)).rejects.toBeInstanceOf(MessageTooLargeError)
      await expect(editMessage(ROOM, '$old', over)).rejects.toBeInstanceOf(MessageTooLargeError)
      expect(sent).toHaveLength(0)
      expect(listMessages(ROOM)).toHaveLength(0)

      // Formatting counts: every line break is a <br/> in the HTML as well.
      const lines = 'line\n'.repeat(8_000)
      expect(await messageOverLimit(ROOM, lines)).not.toBeNull()

      const under = 'x'.repeat(MAX_EVENT_BYTES - ENVELOPE_BYTES - 1024)
      expect(await messageOverLimit(ROOM, under)).toBeNull()
      await sendMessage(ROOM, under)
      expect(sent.map((s) => s.body.body)).toEqual([under])
    })

    it('retries a failed message once under its first transaction id, however often retry is pressed', async () => {
      script = [429, 429, 429, 429, 429]
      await expect(sendMessage(ROOM, 'keep me')).rejects.toBeTruthy()
      const failedPath = sent[0]!.path
      const { id } = last()
      sent = []
      await Promise.all([retrySend(ROOM, id), retrySend(ROOM, id)])
      expect(sent).toEqual([
        { method: 'PUT', path: failedPath, body: expect.objectContaining({ body: 'keep me' }) },
      ])
      expect(last().status).toBeUndefined()
      expect(listMessages(ROOM).filter((m) => m.body === 'keep me')).toHaveLength(1)
    }, 60_000)

    it('discards a failed message on cancel', async () => {
      script = ['network']
      await expect(sendMessage(ROOM, 'drop me')).rejects.toBeTruthy()
      cancelSend(ROOM, last().id)
      expect(listMessages(ROOM).map((m) => m.body)).not.toContain('drop me')
    })

    it('shows a failed edit on its message, where it can be retried', async () => {
      const id = await sendMessage(ROOM, 'first')
      script = ['network']
      await expect(editMessage(ROOM, id!, 'second')).rejects.toBeTruthy()
      expect(last()).toMatchObject({ id, body: 'second', edited: true, status: 'failed' })
      await retrySend(ROOM, id!)
      expect(last()).toMatchObject({ id, body: 'second', edited: true })
      expect(last().status).toBeUndefined()
    })

    it('drops a reaction that could not be sent, so nothing unseen is left waiting', async () => {
      const id = await sendMessage(ROOM, 'react')
      script = ['network']
      await expect(toggleReaction(ROOM, id!, '👍')).rejects.toBeTruthy()
      const waiting = client
        .getRoom(ROOM)!
        .getLiveTimeline()
        .getEvents()
        .filter((e) => e.getType() === EventType.Reaction && e.status === EventStatus.NOT_SENT)
      expect(waiting).toEqual([])
      expect(last().reactions).toEqual([])
    })

    it('still sends the next message after a reaction failed', async () => {
      const id = await sendMessage(ROOM, 'react')
      script = ['network']
      await expect(toggleReaction(ROOM, id!, '👍')).rejects.toBeTruthy()
      await sendMessage(ROOM, 'next')
      expect(last()).toMatchObject({ body: 'next' })
      expect(last().status).toBeUndefined()
    })

    it('raises "Not connected" without a client', async () => {
      state.client = null
      await expect(sendMessage(ROOM, 'x')).rejects.toThrow('Not connected')
    })
  },
)
