import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MatrixEvent, type Room } from 'matrix-js-sdk'
import {
  callNotifyOf,
  messageNotification,
  ThreadNotifier,
  type NotifyContext,
} from './notifyRules'

const ME = '@me:hs'
const NOW = 1_700_000_000_000

function event(
  over: {
    type?: string
    sender?: string
    content?: Record<string, unknown>
    ts?: number
    id?: string
  } = {},
) {
  return new MatrixEvent({
    type: over.type ?? 'm.room.message',
    sender: over.sender ?? '@bob:hs',
    room_id: '!r:hs',
    event_id: over.id ?? `$${Math.random()}`,
    origin_server_ts: over.ts ?? NOW,
    content: over.content ?? { msgtype: 'm.text', body: 'hi' },
  })
}

const room = {
  roomId: '!r:hs',
  name: 'Project',
  getMember: (id: string) => (id === '@bob:hs' ? { name: 'Bob' } : null),
} as unknown as Room

const ctx: NotifyContext = { myUserId: ME, isDirect: () => false }

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
})
afterEach(() => vi.useRealTimers())

describe('message notifications', () => {
  it('builds the record for a message from someone else', () => {
    const e = event({
      content: { msgtype: 'm.text', body: 'ping', 'm.mentions': { user_ids: [ME] } },
    })
    expect(messageNotification(e, room, ctx)).toEqual({
      roomId: '!r:hs',
      roomName: 'Project',
      senderName: 'Bob',
      body: 'ping',
      isMention: true,
      isDirect: false,
    })
  })

  it.each([
    ['own message', event({ sender: ME })],
    [
      'edit',
      event({
        content: { body: '* x', 'm.relates_to': { rel_type: 'm.replace', event_id: '$a' } },
      }),
    ],
    [
      'thread reply',
      event({ content: { body: 'x', 'm.relates_to': { rel_type: 'm.thread', event_id: '$a' } } }),
    ],
    ['reaction', event({ type: 'm.reaction' })],
  ])('never notifies for an %s', (_, e) => {
    expect(messageNotification(e, room, ctx)).toBeNull()
  })

  it('reads odd content without throwing', () => {
    const e = event({ content: { body: 42, 'm.mentions': 'all' } })
    expect(messageNotification(e, room, ctx)).toMatchObject({ body: '', isMention: false })
  })
})

describe('thread notifications', () => {
  const reply = (over: Parameters<typeof event>[0] = {}) =>
    event({
      id: '$reply',
      ...over,
      content: {
        body: 'r',
        'm.relates_to': { rel_type: 'm.thread', event_id: '$root' },
        ...over.content,
      },
    })

  it.each([
    ['a mention', reply({ content: { 'm.mentions': { user_ids: [ME] } } }), [], '@bob:hs', true],
    ['a thread the user started', reply(), [], ME, true],
    ['a thread the user replied in', reply(), [event({ sender: ME })], '@carol:hs', true],
    [
      'a thread the user is not part of',
      reply(),
      [event({ sender: '@carol:hs' })],
      '@carol:hs',
      false,
    ],
    [
      'an old reply',
      reply({ ts: NOW - 60_001, content: { 'm.mentions': { user_ids: [ME] } } }),
      [],
      ME,
      false,
    ],
    ['an own reply', reply({ sender: ME }), [], ME, false],
    [
      'an edit',
      reply({ content: { 'm.relates_to': { rel_type: 'm.replace', event_id: '$x' } } }),
      [],
      ME,
      false,
    ],
  ])('for %s: %s', (_, e, threadEvents, rootSender, notifies) => {
    const result = new ThreadNotifier().check(e, room, threadEvents, rootSender, ctx)
    expect(result !== null).toBe(notifies)
    if (notifies) expect(result?.isThreadReply).toBe(true)
  })

  it('notifies once for a reply seen twice', () => {
    const notifier = new ThreadNotifier()
    const e = reply()
    expect(notifier.check(e, room, [], ME, ctx)).not.toBeNull()
    expect(notifier.check(e, room, [], ME, ctx)).toBeNull()
  })
})

describe('call notify', () => {
  const notify = (over: Parameters<typeof event>[0] = {}) =>
    event({
      type: 'org.matrix.msc4075.call.notify',
      ...over,
      content: {
        application: 'm.call',
        call_id: 'c1',
        'm.mentions': { user_ids: [ME] },
        ...over.content,
      },
    })

  it.each([
    ['a fresh ring for me', notify(), true],
    ['a ring older than a minute', notify({ ts: NOW - 60_000 }), false],
    ['my own ring', notify({ sender: ME }), false],
    [
      'a ring for someone else',
      notify({ content: { 'm.mentions': { user_ids: ['@x:hs'] } } }),
      false,
    ],
    ['another application', notify({ content: { application: 'm.other' } }), false],
    ['a non-text call id', notify({ content: { call_id: 5 } }), false],
  ])('%s rings: %s', (_, e, rings) => {
    expect(callNotifyOf(e, ME) !== null).toBe(rings)
  })
})
