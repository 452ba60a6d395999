// Sending never loses a message: against the real homeserver, sends that fail
// (server gone, rate limited, connection cut after the server stored the
// event) stay in the list as failed, and a retry delivers exactly one copy.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { stopChat } from '@/client/session/lifecycle'
import { listMessages, type MessageDto } from '@/client/timeline/messages'
import type { ChatMessageDto } from '@/client/timeline/messageDto'
import { cancelSend, retrySend, sendMessage } from '@/client/timeline/sending'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, waitFor } from '../support/matrix'
import { startPrepared } from '../support/chat'
import { synapse } from '../support/synapseControl'

const enc = encodeURIComponent

async function pair(prefix: string) {
  const [a, b] = await Promise.all([
    registerUser({ prefix: `${prefix}a` }),
    registerUser({ prefix: `${prefix}b` }),
  ])
  const room = await createRoom(a, { preset: 'private_chat', invite: [b.userId] })
  await api(b, 'POST', `/join/${enc(room)}`, {})
  return { a, b, room }
}

/** How many copies of a text the other person's server-side history holds. */
async function copiesSeenBy(user: RegisteredUser, room: string, body: string): Promise<number> {
  const page = await api<{ chunk: { type: string; content: { body?: string } }[] }>(
    user,
    'GET',
    `/rooms/${enc(room)}/messages?dir=b&limit=100`,
  )
  return page.chunk.filter((e) => e.type === 'm.room.message' && e.content.body === body).length
}

const mine = (room: string, body: string) =>
  listMessages(room).filter(
    (m: MessageDto): m is ChatMessageDto => m.body === body && !('system' in m),
  )

/**
 * Lets the test decide what happens to message sends: answer for the server,
 * or let the request through and lose the answer on the way back.
 */
function interceptSends(plan: ('429' | 'lost-answer' | 'pass')[]) {
  const real = globalThis.fetch
  let attempts = 0
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
    if (init?.method !== 'PUT' || !url.includes('/send/m.room.message/')) return real(input, init)
    attempts++
    const step = plan.shift() ?? 'pass'
    if (step === '429')
      return Response.json({ errcode: 'M_LIMIT_EXCEEDED', retry_after_ms: 20 }, { status: 429 })
    const response = await real(input, init)
    if (step === 'lost-answer') throw new TypeError('fetch failed')
    return response
  })
  return { attempts: () => attempts, restore: () => spy.mockRestore() }
}

beforeAll(() => waitForSynapse())
afterEach(() => {
  vi.restoreAllMocks()
  stopChat()
})
afterAll(() => {
  // Whatever happened above, the next test file needs its server.
  synapse('start')
  return waitForSynapse()
})

describe('sending that fails', () => {
  it('keeps a message sent while the server is down as failed, and delivers it once on retry', async () => {
    const { a, b, room } = await pair('down')
    await startPrepared(a)

    synapse('stop')
    try {
      await expect(sendMessage(room, 'written during the outage')).rejects.toBeTruthy()
      const [failed] = mine(room, 'written during the outage')
      expect(failed).toMatchObject({ status: 'failed', isMe: true })
      // Retrying while the server is still away fails again and keeps the text.
      await expect(retrySend(room, failed!.id)).rejects.toBeTruthy()
      expect(mine(room, 'written during the outage')).toMatchObject([{ status: 'failed' }])
    } finally {
      synapse('start')
    }
    await waitForSynapse()

    const [failed] = mine(room, 'written during the outage')
    // A double press of retry must not become two messages.
    await Promise.all([retrySend(room, failed!.id), retrySend(room, failed!.id)])
    await waitFor(
      () => mine(room, 'written during the outage')[0]?.status === undefined,
      30_000,
      'sent',
    )
    await sendMessage(room, 'after the outage')
    await waitFor(() => mine(room, 'after the outage')[0]?.status === undefined, 30_000, 'marker')
    expect(await copiesSeenBy(b, room, 'written during the outage')).toBe(1)
    expect(mine(room, 'written during the outage')).toHaveLength(1)
  }, 180_000)

  it('delivers what is written after an outage at once, while older failed messages wait for their retry', async () => {
    const { a, b, room } = await pair('after')
    await startPrepared(a)

    synapse('stop')
    try {
      await expect(sendMessage(room, 'lost in the outage')).rejects.toBeTruthy()
    } finally {
      synapse('start')
    }
    await waitForSynapse()

    // Nobody has pressed retry on the old one: the new message still goes.
    const started = Date.now()
    await sendMessage(room, 'written once the server is back')
    expect(Date.now() - started).toBeLessThan(10_000)
    expect(await copiesSeenBy(b, room, 'written once the server is back')).toBe(1)
    expect(mine(room, 'lost in the outage')).toMatchObject([{ status: 'failed' }])
    expect(await copiesSeenBy(b, room, 'lost in the outage')).toBe(0)

    await retrySend(room, mine(room, 'lost in the outage')[0]!.id)
    expect(await copiesSeenBy(b, room, 'lost in the outage')).toBe(1)
  }, 180_000)

  it('retries rate limits on its own and delivers one copy', async () => {
    const { a, b, room } = await pair('limit')
    await startPrepared(a)
    const sends = interceptSends(['429', '429', 'pass'])
    await sendMessage(room, 'patience')
    expect(sends.attempts()).toBe(3)
    expect(await copiesSeenBy(b, room, 'patience')).toBe(1)
  }, 60_000)

  it('turns a rate limit that does not lift into a failed message, retried once', async () => {
    const { a, b, room } = await pair('limited')
    await startPrepared(a)
    const sends = interceptSends(['429', '429', '429', '429', '429'])
    await expect(sendMessage(room, 'held back')).rejects.toBeTruthy()
    expect(sends.attempts()).toBe(5)
    const [failed] = mine(room, 'held back')
    expect(failed?.status).toBe('failed')
    await retrySend(room, failed!.id)
    expect(await copiesSeenBy(b, room, 'held back')).toBe(1)
  }, 60_000)

  it('delivers one copy when the server stored the message but its answer was lost', async () => {
    const { a, b, room } = await pair('lost')
    await startPrepared(a)
    interceptSends(['lost-answer'])
    await expect(sendMessage(room, 'did it arrive?')).rejects.toBeTruthy()
    const [shown] = mine(room, 'did it arrive?')
    // The echo is marked failed (unless the sync confirmed it in between): a
    // retry reuses its transaction, and the server answers with the event it
    // already has.
    await retrySend(room, shown!.id)
    await waitFor(() => mine(room, 'did it arrive?')[0]?.status === undefined, 30_000, 'confirmed')
    expect(mine(room, 'did it arrive?')).toHaveLength(1)
    expect(await copiesSeenBy(b, room, 'did it arrive?')).toBe(1)
  }, 60_000)

  it('does not bring back as failed a message the server had, when the app closed before its echo', async () => {
    const { a, b, room } = await pair('closed')
    await startPrepared(a)
    // The app closes right after the server accepted the message, before the
    // server's copy came back through sync.
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const real = globalThis.fetch
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
      if (url.includes('/_matrix/client/v3/sync')) await gate
      return real(input, init)
    })
    await sendMessage(room, 'see you tomorrow')
    stopChat()
    vi.restoreAllMocks()
    release()
    // A busy room overnight: the next start's first sync skips past it.
    for (let i = 0; i < 15; i++) {
      await api(b, 'PUT', `/rooms/${enc(room)}/send/m.room.message/night${i}`, {
        msgtype: 'm.text',
        body: `overnight ${i}`,
      })
    }

    await startPrepared(a)
    await waitFor(() => mine(room, 'overnight 14').length === 1, 30_000, 'caught up')
    await new Promise((r) => setTimeout(r, 500))
    expect(mine(room, 'see you tomorrow').filter((m) => m.status === 'failed')).toEqual([])
    // Nothing holds back the next message.
    await sendMessage(room, 'good morning')
    expect(await copiesSeenBy(b, room, 'good morning')).toBe(1)
    expect(await copiesSeenBy(b, room, 'see you tomorrow')).toBe(1)
  }, 90_000)

  it('discards a failed message on cancel, and nothing reaches the server', async () => {
    const { a, b, room } = await pair('cancel')
    await startPrepared(a)
    interceptSends(['429', '429', '429', '429', '429'])
    await expect(sendMessage(room, 'never mind')).rejects.toBeTruthy()
    cancelSend(room, mine(room, 'never mind')[0]!.id)
    expect(mine(room, 'never mind')).toEqual([])
    expect(await copiesSeenBy(b, room, 'never mind')).toBe(0)
  }, 60_000)
})
