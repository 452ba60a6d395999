import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, it } from 'vitest'
import { startChat, stopChat } from '@/client/lifecycle'
import { listRooms, listSpaces } from '@/client/rooms'
import { HS_URL, registerUser, type RegisteredUser } from '../../tests/support/synapse'
import { api, createRoom } from '../../tests/support/matrix'

const ROOMS = 1000
const DMS = 25
const SPACES = 10
const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const seedFile = join(process.env.VELMO_SYNAPSE_DIR ?? '.', 'bench-seed.json')

async function inBatches<T>(
  count: number,
  size: number,
  make: (i: number) => Promise<T>,
): Promise<T[]> {
  const results: T[] = []
  for (let i = 0; i < count; i += size) {
    results.push(
      ...(await Promise.all(
        Array.from({ length: Math.min(size, count - i) }, (_, j) => make(i + j)),
      )),
    )
  }
  return results
}

/** One account with many rooms, made once per bench server and reused. */
async function seed(): Promise<RegisteredUser> {
  if (existsSync(seedFile)) return JSON.parse(readFileSync(seedFile, 'utf8'))
  const user = await registerUser({ prefix: 'bench' })
  const peers = await inBatches(DMS, 5, () => registerUser({ prefix: 'peer' }))
  const t0 = Date.now()
  const rooms = await inBatches(ROOMS - DMS - SPACES, 8, (i) =>
    createRoom(user, { name: `Room ${i}`, topic: `Topic of room ${i}` }),
  )
  await inBatches(DMS, 5, async (i) => {
    const room = await createRoom(peers[i]!, {
      is_direct: true,
      preset: 'trusted_private_chat',
      invite: [user.userId],
    })
    await api(user, 'POST', `/join/${encodeURIComponent(room)}`, {})
    await api(peers[i]!, 'PUT', `/rooms/${encodeURIComponent(room)}/send/m.room.message/m${i}`, {
      msgtype: 'm.text',
      body: `hello ${i}`,
    })
  })
  await inBatches(SPACES, 5, async (i) => {
    const space = await createRoom(user, {
      name: `Space ${i}`,
      creation_content: { type: 'm.space' },
    })
    for (const child of rooms.slice(i * 20, i * 20 + 20)) {
      await api(
        user,
        'PUT',
        `/rooms/${encodeURIComponent(space)}/state/m.space.child/${encodeURIComponent(child)}`,
        { via: ['localhost'] },
      )
    }
  })
  console.log(`seeded ${ROOMS} rooms in ${((Date.now() - t0) / 1000).toFixed(0)} s`)
  writeFileSync(seedFile, JSON.stringify(user))
  return user
}

/** Wall time spent waiting on the homeserver, as the union of request intervals. */
function networkClock() {
  const intervals: [number, number][] = []
  const real = globalThis.fetch
  globalThis.fetch = async (input, init) => {
    const start = performance.now()
    const response = await real(input, init)
    const body = await response.arrayBuffer()
    intervals.push([start, performance.now()])
    return new Response(body, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    })
  }
  return {
    since(t0: number, t1: number): number {
      const spans = intervals
        .map(([a, b]) => [Math.max(a, t0), Math.min(b, t1)] as [number, number])
        .filter(([a, b]) => b > a)
        .sort((x, y) => x[0] - y[0])
      let total = 0
      let end = -Infinity
      for (const [a, b] of spans) {
        if (b <= end) continue
        total += b - Math.max(a, end)
        end = b
      }
      return total
    },
    restore: () => (globalThis.fetch = real),
  }
}

async function measure(user: RegisteredUser) {
  const clock = networkClock()
  const t0 = performance.now()
  let prepared = 0
  await startChat(
    {
      homeserver: HS_URL,
      userId: user.userId,
      deviceId: user.deviceId,
      accessToken: user.accessToken,
    },
    { onSync: (s) => s === 'PREPARED' && !prepared && (prepared = performance.now()) },
  )
  while (!prepared) await new Promise((r) => setTimeout(r, 5))
  const rooms = listRooms()
  const spaces = listSpaces()
  const listed = performance.now()
  const network = clock.since(t0, listed)
  clock.restore()
  stopChat()
  return {
    toPrepared: prepared - t0,
    toList: listed - t0,
    network,
    client: listed - t0 - network,
    rooms: rooms.length,
    spaces: spaces.length,
  }
}

it('measures start-up with 1,000 rooms', async () => {
  const user = await seed()
  const cold = await measure(user)
  // Warm restarts vary with the machine's load: report the median of three.
  const warmRuns = [await measure(user), await measure(user), await measure(user)]
  const warm = warmRuns.sort((a, b) => a.toList - b.toList)[1]!
  expect(cold.rooms + cold.spaces).toBeGreaterThanOrEqual(ROOMS)
  expect(warm.rooms).toBe(cold.rooms)
  const ms = (n: number) => `${(n / 1000).toFixed(2)} s`
  const report = [
    `sync bench: ${cold.rooms} rooms, ${cold.spaces} spaces (Node ${process.version}, fake-indexeddb)`,
    `cold start  → PREPARED ${ms(cold.toPrepared)}, → complete room list ${ms(cold.toList)} (server/network ${ms(cold.network)}, client ${ms(cold.client)})`,
    `warm restart (median of 3) → PREPARED ${ms(warm.toPrepared)}, → complete room list ${ms(warm.toList)} (server/network ${ms(warm.network)}, client ${ms(warm.client)})`,
  ].join('\n')
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'sync.txt'), report + '\n')
})
