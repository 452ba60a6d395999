import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, it } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { listRooms, listSpaces } from '@/client/rooms/rooms'
import { HS_URL, type RegisteredUser } from '../../tests/support/synapse'
import { ROOMS, seed } from './seed'
import { timeOpen } from './timeOpen'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'

/** Wall time spent waiting on the homeserver, as the union of request intervals. */
function networkClock() {
  const intervals: [number, number][] = []
  const real = globalThis.fetch
  // The caller gets the real response untouched (an aborted long poll must
  // reject as it would without the clock); a copy of the body tells when the
  // answer had fully arrived.
  globalThis.fetch = (input, init) => {
    const start = performance.now()
    const pending = real(input, init)
    pending
      .then((response) => response.clone().arrayBuffer())
      .then(
        () => intervals.push([start, performance.now()]),
        () => undefined,
      )
    return pending
  }
  return {
    since: (t0: number, t1: number) => timeOpen(intervals, t0, t1),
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
