// One account with 1,000 joined rooms (some of them direct messages and
// spaces), made once per benchmark homeserver and reused by every run. Other
// benches ask for a smaller account of the same make.
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { registerUser, type RegisteredUser } from '../../tests/support/synapse'
import { api, createRoom } from '../../tests/support/matrix'

export const ROOMS = 1000
const DMS = 25
const SPACES = 10
// The 1,000-room account keeps the file name it was first saved under.
const seedFile = (rooms: number) =>
  join(
    process.env.VELMO_SYNAPSE_DIR ?? '.',
    rooms === ROOMS ? 'bench-seed.json' : `bench-seed-${rooms}.json`,
  )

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

/** One account with `total` joined rooms, made once per bench server and size, and reused. */
export async function seed(total = ROOMS): Promise<RegisteredUser> {
  const file = seedFile(total)
  if (existsSync(file)) return JSON.parse(readFileSync(file, 'utf8'))
  const user = await registerUser({ prefix: 'bench' })
  const peers = await inBatches(DMS, 5, () => registerUser({ prefix: 'peer' }))
  const t0 = Date.now()
  const rooms = await inBatches(total - DMS - SPACES, 8, (i) =>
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
  console.log(`seeded ${total} rooms in ${((Date.now() - t0) / 1000).toFixed(0)} s`)
  writeFileSync(file, JSON.stringify(user))
  return user
}
