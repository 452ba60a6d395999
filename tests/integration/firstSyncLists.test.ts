// The lists a sign-in shows from its first sync, read before the client has
// processed it, must be the lists the client then gives: otherwise rows would
// jump, rename or vanish the moment the account goes live. One account with
// a room of each kind the sidebar tells apart, compared field by field.
import { afterAll, beforeAll, expect, it, vi } from 'vitest'
import { stopChat } from '@/client/session/lifecycle'
import type { SavedLists } from '@/client/core'
import { listRooms, listSpaces } from '@/client/rooms/rooms'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, sendText } from '../support/matrix'
import { startPrepared } from '../support/chat'

let me: RegisteredUser
let bob: RegisteredUser
let carol: RegisteredUser

const join = (user: RegisteredUser, roomId: string) =>
  api(user, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
const putState = (user: RegisteredUser, roomId: string, type: string, key: string, body: object) =>
  api(
    user,
    'PUT',
    `/rooms/${encodeURIComponent(roomId)}/state/${type}/${encodeURIComponent(key)}`,
    body,
  )

beforeAll(async () => {
  await waitForSynapse()
  ;[me, bob, carol] = await Promise.all([
    registerUser({ prefix: 'lister' }),
    registerUser({ prefix: 'bob' }),
    registerUser({ prefix: 'carol' }),
  ])
  await api(bob, 'PUT', `/profile/${encodeURIComponent(bob.userId)}/displayname`, {
    displayname: 'Bob Builder',
  })

  // A named channel with a topic, unread messages (one a mention) and a favourite tag.
  const roadmap = await createRoom(bob, {
    name: 'Roadmap',
    topic: 'Where we go',
    invite: [me.userId],
  })
  await join(me, roadmap)
  await sendText(bob, roadmap, 'first')
  await sendText(bob, roadmap, `over to you ${me.userId}`)
  await api(me, 'PUT', `/user/${encodeURIComponent(me.userId)}/rooms/${roadmap}/tags/m.favourite`, {
    order: 0.5,
  })

  // A direct conversation the account has recorded as one, and one offered to it.
  const dm = await createRoom(bob, {
    preset: 'trusted_private_chat',
    invite: [me.userId],
    is_direct: true,
  })
  await join(me, dm)
  await sendText(bob, dm, 'hi there')
  await api(me, 'PUT', `/user/${encodeURIComponent(me.userId)}/account_data/m.direct`, {
    [bob.userId]: [dm],
  })
  await createRoom(carol, { preset: 'trusted_private_chat', invite: [me.userId], is_direct: true })

  // An unnamed group of three, and an encrypted channel filed under a space.
  const group = await createRoom(me, { invite: [bob.userId, carol.userId] })
  await Promise.all([join(bob, group), join(carol, group)])
  const space = await createRoom(me, {
    name: 'Team',
    topic: 'Everyone',
    preset: 'public_chat',
    creation_content: { type: 'm.space' },
  })
  const design = await createRoom(me, {
    name: 'Design',
    initial_state: [
      { type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } },
    ],
  })
  await putState(me, space, 'm.space.child', design, { via: ['localhost'] })
  await putState(me, design, 'm.space.parent', space, { via: ['localhost'], canonical: true })
  await sendText(me, design, 'kept for later')
}, 60_000)

afterAll(() => stopChat())

it('lists every room of the first sync as the client then lists it, asking for it once', async () => {
  // Every request to the server in order, full syncs named apart.
  const asked: string[] = []
  const realFetch = globalThis.fetch
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    const url = new URL(input instanceof Request ? input.url : String(input))
    const full = url.pathname.endsWith('/sync') && !url.searchParams.has('since')
    asked.push(full ? 'full sync' : url.pathname.split('/').pop()!)
    return realFetch(input, init)
  })
  let early: SavedLists | null = null
  try {
    await startPrepared(me, { callbacks: { onFirstSyncLists: (lists) => (early = lists) } })
  } finally {
    spy.mockRestore()
  }
  // Asked for before anything else, and only once: the SDK's own request
  // took the answer to the one asked early.
  expect(asked[0]).toBe('full sync')
  expect(asked.filter((a) => a === 'full sync')).toHaveLength(1)
  expect(early).not.toBeNull()
  const live = { rooms: listRooms(), spaces: listSpaces() }
  // The early list has no last-message lines: their text may be encrypted.
  for (const room of live.rooms) delete room.preview
  expect(early).toEqual(live)
  // Every kind the account holds came through, not an empty list twice.
  expect(live.rooms.map((r) => r.name).sort()).toEqual(
    ['Bob Builder', `Bob Builder, ${carol.username}`, 'Design', 'Roadmap', carol.username].sort(),
  )
  expect(live.spaces.map((s) => s.name)).toEqual(['Team'])
}, 60_000)
