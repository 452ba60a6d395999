// Two real accounts on the test homeserver: one acts through the client
// service, the other reads what arrived through the same service (one account
// at a time, as in the app) or through plain requests.
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import type { ClientEventHandlers } from '@/client/core/clientEvents'
import {
  getReadUpTo,
  listMessages,
  loadOlderMessages,
  type MessageDto,
} from '@/client/timeline/messages'
import type { ChatMessageDto } from '@/client/timeline/messageDto'
import {
  deleteMessage,
  editMessage,
  markRead,
  sendMessage,
  sendReply,
  sendTyping,
  toggleReaction,
} from '@/client/timeline/sending'
import { PERMALINK_BASE } from '@/app/config'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, sendText, waitFor } from '../support/matrix'

const sessionOf = (u: RegisteredUser) => ({
  homeserver: HS_URL,
  userId: u.userId,
  deviceId: u.deviceId,
  accessToken: u.accessToken,
})

async function startAs(user: RegisteredUser, cbs: ClientEventHandlers = {}): Promise<void> {
  let prepared = false
  await startChat(sessionOf(user), { ...cbs, onSync: (s) => (prepared ||= s === 'PREPARED') })
  await waitFor(() => prepared, 30_000, 'PREPARED')
}

const enc = encodeURIComponent

async function setName(user: RegisteredUser, name: string): Promise<void> {
  await api(user, 'PUT', `/profile/${enc(user.userId)}/displayname`, { displayname: name })
}

/** Two people in a fresh room, with display names. */
async function pair(prefix: string) {
  const [a, b] = await Promise.all([
    registerUser({ prefix: `${prefix}a` }),
    registerUser({ prefix: `${prefix}b` }),
  ])
  await Promise.all([setName(a, 'Ada Sender'), setName(b, 'Bea Reader')])
  const room = await createRoom(a, { preset: 'private_chat', invite: [b.userId], name: 'Talk' })
  await api(b, 'POST', `/join/${enc(room)}`, {})
  return { a, b, room }
}

/** Pages back until the start of the room. Returns the number of pages that grew the list. */
async function loadAll(roomId: string): Promise<number> {
  let pages = 0
  while (await loadOlderMessages(roomId, 100)) pages++
  return pages
}

const messages = (list: MessageDto[]) =>
  list.filter((m): m is ChatMessageDto => !('system' in m) && !('locked' in m))
const byBody = (list: MessageDto[], body: string) => messages(list).filter((m) => m.body === body)

beforeAll(() => waitForSynapse())
afterEach(() => stopChat())

describe('messages between two accounts', () => {
  it('shows what the other person sent: formatting, mentions, replies, edits, reactions, deletions', async () => {
    const { a, b, room } = await pair('msg')
    const question = await sendText(b, room, 'question from Bea')

    await startAs(a)
    await waitFor(
      () => getClient()!.getRoom(room)?.getMember(b.userId)?.rawDisplayName === 'Bea Reader',
      20_000,
      'member names',
    )
    const plain = await sendMessage(room, 'hello plain')
    const formatted = await sendMessage(room, '**bold** and `code`')
    const mention = await sendMessage(room, 'over to you @Bea Reader')
    const reply = await sendReply(room, question, 'here is the answer')
    const doomed = await sendMessage(room, 'this will be deleted')
    await editMessage(room, plain!, 'hello, edited once')
    await editMessage(room, plain!, 'hello, edited twice')
    await toggleReaction(room, question, '👍')
    await api(b, 'PUT', `/rooms/${enc(room)}/send/m.reaction/r1`, {
      'm.relates_to': { rel_type: 'm.annotation', event_id: question, key: '👍' },
    })
    await toggleReaction(room, formatted!, '🎉')
    // Once on, once off: nothing of it may remain.
    await toggleReaction(room, formatted!, '❤️')
    await waitFor(
      () =>
        messages(listMessages(room))
          .find((m) => m.id === formatted)
          ?.reactions.some((r) => r.key === '❤️' && r.mine),
      20_000,
      'own heart',
    )
    await toggleReaction(room, formatted!, '❤️')
    await deleteMessage(room, doomed!)

    // The sender's own view settles: everything sent, nothing pending.
    await waitFor(
      () => {
        const list = messages(listMessages(room))
        return (
          list.every((m) => m.status === undefined) &&
          !list.some((m) => m.id === doomed) &&
          list.find((m) => m.id === question)?.reactions[0]?.count === 2
        )
      },
      20_000,
      'sender view',
    )
    expect(messages(listMessages(room)).find((m) => m.id === plain)).toMatchObject({
      isMe: true,
      body: 'hello, edited twice',
      edited: true,
    })

    // What went over the wire for the mention.
    const raw = await api<{ content: Record<string, unknown> }>(
      b,
      'GET',
      `/rooms/${enc(room)}/event/${enc(mention!)}`,
    )
    expect(raw.content).toEqual({
      msgtype: 'm.text',
      body: 'over to you @Bea Reader',
      format: 'org.matrix.custom.html',
      formatted_body: `over to you <a href="${PERMALINK_BASE}/#/${b.userId}">@Bea Reader</a>`,
      'm.mentions': { user_ids: [b.userId] },
    })

    stopChat()
    await startAs(b)
    await loadAll(room)
    const list = listMessages(room)
    const shown = (id: string | undefined) => messages(list).find((m) => m.id === id)

    expect(shown(plain)).toMatchObject({
      sender: a.userId,
      senderName: 'Ada Sender',
      body: 'hello, edited twice',
      edited: true,
      isMe: false,
    })
    expect(shown(formatted)).toMatchObject({
      body: '**bold** and `code`',
      formattedBody: '<strong>bold</strong> and <code>code</code>',
      reactions: [{ key: '🎉', count: 1, mine: false }],
    })
    expect(shown(mention)?.mentionsMe).toBe(true)
    expect(shown(reply)?.replyTo).toEqual({
      id: question,
      senderName: 'Bea Reader',
      body: 'question from Bea',
    })
    expect(shown(question)?.reactions).toEqual([{ key: '👍', count: 2, mine: true }])
    expect(shown(doomed)).toBeUndefined()
    expect(byBody(list, 'this will be deleted')).toHaveLength(0)
    // Edits and reactions are folded into their messages, never listed.
    expect(messages(list).map((m) => m.id)).toEqual([question, plain, formatted, mention, reply])
    expect(list.filter((m) => 'system' in m).map((m) => m.body)).toEqual([
      'Ada Sender joined the room',
      'Bea Reader joined the room',
    ])
  }, 90_000)

  it('pages back to the start of a 500-message room without duplicates or gaps', async () => {
    const a = await registerUser({ prefix: 'pager' })
    const room = await createRoom(a, { preset: 'private_chat', name: 'History' })
    const total = 500
    for (let i = 0; i < total; i += 50) {
      await Promise.all(Array.from({ length: 50 }, (_, j) => sendText(a, room, `message ${i + j}`)))
    }
    // The server's own order, read with plain requests.
    const serverOrder: string[] = []
    let from: string | undefined
    for (;;) {
      const page = await api<{ chunk: { event_id: string; type: string }[]; end?: string }>(
        a,
        'GET',
        `/rooms/${enc(room)}/messages?dir=b&limit=200${from ? `&from=${enc(from)}` : ''}`,
      )
      for (const e of page.chunk) if (e.type === 'm.room.message') serverOrder.unshift(e.event_id)
      if (!page.end || page.chunk.length === 0) break
      from = page.end
    }
    expect(serverOrder).toHaveLength(total)

    await startAs(a)
    expect(messages(listMessages(room)).length).toBeLessThan(total)
    const pages = await loadAll(room)
    expect(pages).toBeGreaterThanOrEqual(5)
    expect(await loadOlderMessages(room)).toBe(false)

    const listed = messages(listMessages(room))
    expect(listed.map((m) => m.id)).toEqual(serverOrder)
    expect(new Set(listed.map((m) => m.body)).size).toBe(total)
  }, 120_000)

  it('passes typing notices both ways and keeps read receipts private', async () => {
    const { a, b, room } = await pair('typ')
    const last = await sendText(a, room, 'read me')
    const typing: string[][] = []
    await startAs(b, { onTyping: (roomId, names) => roomId === room && typing.push(names) })

    await api(a, 'PUT', `/rooms/${enc(room)}/typing/${enc(a.userId)}`, {
      typing: true,
      timeout: 10_000,
    })
    await waitFor(() => typing.some((names) => names.includes('Ada Sender')), 20_000, 'typing in')

    await sendTyping(room, true)
    const typingSeenBy = async (user: RegisteredUser) => {
      const sync = await api<{
        rooms?: {
          join?: Record<
            string,
            { ephemeral?: { events: { type: string; content: { user_ids?: string[] } }[] } }
          >
        }
      }>(user, 'GET', '/sync?timeout=0')
      return sync.rooms?.join?.[room]?.ephemeral?.events.find((e) => e.type === 'm.typing')?.content
        .user_ids
    }
    await waitFor(async () => (await typingSeenBy(a))?.includes(b.userId), 20_000, 'typing out')
    await sendTyping(room, false)
    await waitFor(
      async () => !(await typingSeenBy(a))?.includes(b.userId),
      20_000,
      'typing stopped',
    )

    await waitFor(() => getClient()!.getRoom(room)?.findEventById(last), 20_000, 'message')
    await markRead(room)
    await waitFor(() => getReadUpTo(room) === last, 20_000, 'read position')

    // The server holds the position for the reader, and for nobody else to see.
    const receiptsSeenBy = async (user: RegisteredUser) => {
      const sync = await api<{
        rooms?: {
          join?: Record<
            string,
            {
              ephemeral?: {
                events: {
                  type: string
                  content: Record<string, Record<string, Record<string, unknown>>>
                }[]
              }
            }
          >
        }
      }>(user, 'GET', '/sync?timeout=0')
      const receipts = sync.rooms?.join?.[room]?.ephemeral?.events.find(
        (e) => e.type === 'm.receipt',
      )
      return receipts?.content[last] ?? {}
    }
    expect(Object.keys((await receiptsSeenBy(b))['m.read.private'] ?? {})).toEqual([b.userId])
    expect(JSON.stringify(await receiptsSeenBy(a))).not.toContain(b.userId)
    const counts = await api<{
      rooms: { join: Record<string, { unread_notifications?: { notification_count?: number } }> }
    }>(b, 'GET', '/sync?timeout=0')
    expect(counts.rooms.join[room]?.unread_notifications?.notification_count ?? 0).toBe(0)
  }, 90_000)
})
