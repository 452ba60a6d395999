import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, it } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { listMessages, loadOlderMessages } from '@/client/timeline/messages'
import { sendMessage } from '@/client/timeline/sending'
import { HS_URL, registerUser, type RegisteredUser } from '../../tests/support/synapse'
import { api, createRoom } from '../../tests/support/matrix'

const EVENTS = 5000
const LIST_RUNS = 20
const ECHO_RUNS = 20
const ECHO_TARGET_MS = 50
const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const seedFile = join(process.env.VELMO_SYNAPSE_DIR ?? '.', 'timeline-seed.json')

interface Seed {
  user: RegisteredUser
  room: string
}

const enc = encodeURIComponent

/**
 * One room of 5,000 events as a busy channel has them: mostly messages, some
 * formatted, with replies, reactions and edits among them. Made once per bench
 * server and reused.
 */
async function seed(): Promise<Seed> {
  if (existsSync(seedFile)) return JSON.parse(readFileSync(seedFile, 'utf8'))
  const user = await registerUser({ prefix: 'timeline' })
  const room = await createRoom(user, { preset: 'private_chat', name: 'Busy channel' })
  const t0 = Date.now()
  const put = (i: number, type: string, content: Record<string, unknown>) =>
    api<{ event_id: string }>(user, 'PUT', `/rooms/${enc(room)}/send/${type}/seed${i}`, content)
  const ids: string[] = []
  const batch = 50
  for (let start = 0; start < EVENTS; start += batch) {
    const made = await Promise.all(
      Array.from({ length: Math.min(batch, EVENTS - start) }, (_, j) => {
        const i = start + j
        const earlier = ids[Math.max(0, ids.length - 1 - (i % 40))]
        if (earlier && i % 10 === 3)
          return put(i, 'm.reaction', {
            'm.relates_to': {
              rel_type: 'm.annotation',
              event_id: earlier,
              key: ['👍', '🎉', '👀'][i % 3],
            },
          })
        if (earlier && i % 50 === 7)
          return put(i, 'm.room.message', {
            msgtype: 'm.text',
            body: `* edited ${i}`,
            'm.new_content': { msgtype: 'm.text', body: `edited ${i}` },
            'm.relates_to': { rel_type: 'm.replace', event_id: earlier },
          })
        if (earlier && i % 20 === 5)
          return put(i, 'm.room.message', {
            msgtype: 'm.text',
            body: `reply ${i}`,
            'm.relates_to': { 'm.in_reply_to': { event_id: earlier } },
          })
        if (i % 4 === 0)
          return put(i, 'm.room.message', {
            msgtype: 'm.text',
            body: `**message** ${i}`,
            format: 'org.matrix.custom.html',
            formatted_body: `<strong>message</strong> ${i}`,
          })
        return put(i, 'm.room.message', { msgtype: 'm.text', body: `message ${i}` })
      }),
    )
    ids.push(...made.map((r) => r.event_id))
  }
  console.log(`seeded ${EVENTS} events in ${((Date.now() - t0) / 1000).toFixed(0)} s`)
  const s: Seed = { user, room }
  writeFileSync(seedFile, JSON.stringify(s))
  return s
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
const max = (values: number[]) => Math.max(...values)
const ms = (n: number) => `${n.toFixed(1)} ms`

it('measures the message list of a 5,000-event room and the local echo', async () => {
  const { user, room } = await seed()
  let prepared = false
  // The chat store re-reads the list on every timeline change of the open
  // room; the echo counts as shown when such a re-read first contains it.
  let onTimeline: (() => void) | null = null
  await startChat(
    {
      homeserver: HS_URL,
      userId: user.userId,
      deviceId: user.deviceId,
      accessToken: user.accessToken,
    },
    {
      onSync: (s) => (prepared ||= s === 'PREPARED'),
      onTimeline: (roomId) => roomId === room && onTimeline?.(),
    },
  )
  while (!prepared) await new Promise((r) => setTimeout(r, 5))

  const t0 = performance.now()
  let pages = 0
  while (await loadOlderMessages(room, 250)) pages++
  const paging = performance.now() - t0

  const cold = performance.now()
  const first = listMessages(room)
  const coldMs = performance.now() - cold
  const listTimes: number[] = []
  for (let i = 0; i < LIST_RUNS; i++) {
    const t = performance.now()
    listMessages(room)
    listTimes.push(performance.now() - t)
  }

  const echoTimes: number[] = []
  for (let i = 0; i < ECHO_RUNS; i++) {
    const text = `echo ${i} ${Date.now()}`
    const shown = new Promise<number>((resolve) => {
      onTimeline = () => {
        if (listMessages(room).some((m) => m.body === text)) resolve(performance.now())
      }
    })
    const start = performance.now()
    const sent = sendMessage(room, text)
    echoTimes.push((await shown) - start)
    onTimeline = null
    await sent
  }
  stopChat()

  expect(first.length).toBeGreaterThan(EVENTS * 0.6)
  const report = [
    `timeline bench: ${first.length} list records from ${EVENTS} seeded events (Node ${process.version}, fake-indexeddb)`,
    `paging back to the start: ${pages} pages in ${(paging / 1000).toFixed(2)} s`,
    `listMessages: first ${ms(coldMs)}, median of ${LIST_RUNS} ${ms(median(listTimes))}, max ${ms(max(listTimes))}`,
    `sendMessage → local echo in listMessages: median of ${ECHO_RUNS} ${ms(median(echoTimes))}, max ${ms(max(echoTimes))} (target ≤ ${ECHO_TARGET_MS} ms: ${median(echoTimes) <= ECHO_TARGET_MS ? 'met' : 'missed'})`,
  ].join('\n')
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'timeline.txt'), report + '\n')
  expect(median(echoTimes)).toBeLessThanOrEqual(ECHO_TARGET_MS)
})
