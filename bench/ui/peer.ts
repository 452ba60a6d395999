// A second account in some of the seeded account's rooms, which sends the
// burst of incoming messages. Made once per bench server and reused.
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { registerUser, type RegisteredUser } from '../../tests/support/synapse'
import { api, stateOrNone } from '../../tests/support/matrix'

export interface BurstPeer {
  peer: RegisteredUser
  /** The rooms the peer is in, all plain rooms named "Room N". */
  rooms: string[]
}

const enc = encodeURIComponent

/** The peer in `count` of `user`'s plain rooms, spread over the list. */
export async function burstPeer(user: RegisteredUser, count: number): Promise<BurstPeer> {
  const file = join(process.env.VELMO_SYNAPSE_DIR ?? '.', `bench-ui-peer-${count}.json`)
  if (existsSync(file)) return JSON.parse(readFileSync(file, 'utf8'))
  const peer = await registerUser({ prefix: 'burst' })
  const { joined_rooms: joined } = await api<{ joined_rooms: string[] }>(
    user,
    'GET',
    '/joined_rooms',
  )
  // Every fifth room until there are enough, leaving out spaces and direct
  // messages, which the seed names differently or not at all.
  const rooms: string[] = []
  for (let i = 0; i < joined.length && rooms.length < count; i += 5) {
    const room = joined[i]!
    const name = await stateOrNone(user, room, 'm.room.name', '')
    if (!/^Room \d+$/.test(String(name?.name ?? ''))) continue
    await api(user, 'POST', `/rooms/${enc(room)}/invite`, { user_id: peer.userId })
    await api(peer, 'POST', `/join/${enc(room)}`, {})
    rooms.push(room)
  }
  if (rooms.length < count) throw new Error(`only ${rooms.length} plain rooms for the burst`)
  const made = { peer, rooms }
  writeFileSync(file, JSON.stringify(made))
  return made
}
