// Room listings and room actions against the real homeserver. One account is
// the user under test, driven through the client service; the people it talks
// to act through plain requests.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { EventType } from 'matrix-js-sdk'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { directRoomIds } from '@/client/rooms/roomRules'
import {
  getRoomDetails,
  getRoomMembers,
  getSpaceMembers,
  isRoomMuted,
  listRooms,
  listSpaces,
} from '@/client/rooms/rooms'
import {
  acceptInvite,
  addRoomToSpace,
  createChannel,
  createGroup,
  createSpace,
  declineInvite,
  inviteToRoom,
  joinSpaceWithChannels,
  leaveRoom,
  removeRoomFromSpace,
  setFavourite,
  setRoomMuted,
  startDirectMessage,
} from '@/client/rooms/roomActions'
import {
  getSpaceChildren,
  getSpaceMeta,
  searchPublicRooms,
  searchUsers,
} from '@/client/rooms/directory'
import {
  HS_URL,
  registerUser,
  uniqueName,
  waitForSynapse,
  type RegisteredUser,
} from '../support/synapse'
import { api, createRoom, sendText, waitFor } from '../support/matrix'

let me: RegisteredUser
let roomsChanged = 0

const room = (id: string) => listRooms().find((r) => r.id === id)
const space = (id: string) => listSpaces().find((s) => s.id === id)
const directList = (partner: string): unknown => {
  const content = getClient()?.getAccountData(EventType.Direct)?.getContent() ?? {}
  return (content as Record<string, unknown>)[partner]
}
const join = (user: RegisteredUser, roomId: string) =>
  api(user, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
const directInvite = (from: RegisteredUser, to: string) =>
  createRoom(from, { preset: 'trusted_private_chat', invite: [to], is_direct: true })

beforeAll(async () => {
  await waitForSynapse()
  me = await registerUser({ prefix: 'rooms' })
  let prepared = false
  await startChat(
    { homeserver: HS_URL, userId: me.userId, deviceId: me.deviceId, accessToken: me.accessToken },
    {
      onSync: (s) => (prepared ||= s === 'PREPARED'),
      onRoomsChanged: () => roomsChanged++,
    },
  )
  await waitFor(() => prepared, 30_000, 'first sync')
})
afterAll(() => stopChat())

describe('room list', () => {
  it('shows a channel, a direct conversation and a direct invite', async () => {
    const bob = await registerUser({ prefix: 'bob' })
    const channel = await createChannel('Plans')
    const dm = await startDirectMessage(bob.userId)
    const invite = await directInvite(bob, me.userId)

    // A room can arrive in one sync and the rest of its creation state in the
    // next, so wait for each to be complete rather than merely present.
    await waitFor(
      () => room(channel)?.name === 'Plans' && room(dm)?.dmUserId && room(invite)?.isDirect,
      20_000,
      'three rooms',
    )
    expect(room(channel)).toMatchObject({
      name: 'Plans',
      isDirect: false,
      isEncrypted: true,
      pendingInvite: false,
      memberCount: 1,
      canAddToSpace: true,
    })
    expect(room(dm)).toMatchObject({
      name: bob.username,
      isDirect: true,
      isEncrypted: true,
      dmUserId: bob.userId,
      dmPartnerPending: true,
    })
    expect(room(invite)).toMatchObject({ isDirect: true, pendingInvite: true })
    expect(room(invite)).not.toHaveProperty('preview')
    await waitFor(() => directRoomIds().has(dm), 10_000, 'm.direct entry')
  })

  it('records an accepted direct invite in m.direct and drops rooms that are left', async () => {
    const carol = await registerUser({ prefix: 'carol' })
    const invite = await directInvite(carol, me.userId)
    await waitFor(() => room(invite)?.pendingInvite, 20_000, 'invite')

    await acceptInvite(invite)
    expect(directList(carol.userId)).toEqual([invite])
    await waitFor(() => room(invite)?.pendingInvite === false, 20_000, 'joined')
    expect(room(invite)).toMatchObject({ isDirect: true, dmUserId: carol.userId })

    await leaveRoom(invite)
    await waitFor(() => !room(invite), 20_000, 'left room gone')
  })

  it('drops a declined invite', async () => {
    const dan = await registerUser({ prefix: 'dan' })
    const invite = await createRoom(dan, { name: 'Not for me', invite: [me.userId] })
    await waitFor(() => room(invite)?.pendingInvite, 20_000, 'invite')
    expect(room(invite)).toMatchObject({ name: 'Not for me', isDirect: false })
    await declineInvite(invite)
    await waitFor(() => !room(invite), 20_000, 'declined invite gone')
  })

  it('shows two direct rooms with one person once: the more recently active', async () => {
    const erin = await registerUser({ prefix: 'erin' })
    const first = await directInvite(erin, me.userId)
    const second = await directInvite(erin, me.userId)
    await waitFor(() => room(first) && room(second), 20_000, 'both invites')
    await acceptInvite(first)
    await acceptInvite(second)
    const withErin = () => listRooms().filter((r) => r.dmUserId === erin.userId)

    for (const [target, body] of [
      [first, 'in the first'],
      [second, 'in the second'],
    ]) {
      await sendText(erin, target!, body!)
      await waitFor(() => withErin()[0]?.preview === body, 20_000, body)
      expect(withErin().map((r) => r.id)).toEqual([target])
    }
  })

  it('treats an unnamed two-person room as direct until it is named', async () => {
    const fay = await registerUser({ prefix: 'fay' })
    const group = await createGroup([fay.userId])
    await waitFor(() => room(group)?.dmUserId, 20_000, 'group')
    expect(room(group)).toMatchObject({
      isDirect: true,
      name: fay.username,
      dmPartnerPending: true,
    })
    expect(
      getClient()!.getRoom(group)!.currentState.getStateEvents(EventType.RoomName, ''),
    ).toBeNull()
    expect(directRoomIds().has(group)).toBe(false)

    await api(me, 'PUT', `/rooms/${encodeURIComponent(group)}/state/m.room.name/`, {
      name: 'Project',
    })
    await waitFor(() => room(group)?.name === 'Project', 20_000, 'rename')
    expect(room(group)!.isDirect).toBe(false)
  })

  it('lets an invited member join through inviteToRoom', async () => {
    const gus = await registerUser({ prefix: 'gus' })
    const channel = await createChannel('Invites')
    await inviteToRoom(channel, gus.userId)
    await join(gus, channel)
    await waitFor(() => getRoomMembers(channel).length === 2, 20_000, 'second member')
    expect(getRoomMembers(channel)).toEqual([
      expect.objectContaining({ userId: me.userId, role: 'admin' }),
      expect.objectContaining({ userId: gus.userId, displayName: gus.username, role: 'member' }),
    ])
  })
})

describe('spaces', () => {
  it('files a channel under a space and reads it back from the hierarchy', async () => {
    const spaceId = await createSpace('  Engineering ')
    const channel = await createChannel('eng-general')
    await addRoomToSpace(spaceId, channel)

    await waitFor(() => space(spaceId)?.childRoomIds.length, 20_000, 'space child')
    expect(space(spaceId)).toMatchObject({
      name: 'Engineering',
      childRoomIds: [channel],
      canManage: true,
      pendingInvite: false,
      isPublic: false,
      memberCount: 1,
    })
    await waitFor(() => room(channel)?.parentSpaceId === spaceId, 20_000, 'parent link')
    expect(room(spaceId)).toBeUndefined()

    expect(await getSpaceChildren(spaceId)).toEqual([
      expect.objectContaining({
        id: channel,
        name: 'eng-general',
        memberCount: 1,
        joined: true,
        isSpace: false,
        suggested: false,
      }),
    ])
    expect(await getSpaceMeta(spaceId)).toEqual({
      id: spaceId,
      name: 'Engineering',
      memberCount: 1,
      childCount: 1,
    })

    await removeRoomFromSpace(spaceId, channel)
    await waitFor(() => space(spaceId)?.childRoomIds.length === 0, 20_000, 'child removed')
    await waitFor(() => room(channel) && !room(channel)!.parentSpaceId, 20_000, 'parent cleared')
  })

  it('lists a space invite without children or member count, then joins it with its channels', async () => {
    const hal = await registerUser({ prefix: 'hal' })
    const spaceId = await createRoom(hal, {
      name: 'Ops',
      creation_content: { type: 'm.space' },
      preset: 'public_chat',
    })
    const channel = await createRoom(hal, { name: 'ops-room', preset: 'public_chat' })
    await api(
      hal,
      'PUT',
      `/rooms/${encodeURIComponent(spaceId)}/state/m.space.child/${encodeURIComponent(channel)}`,
      {
        via: ['localhost'],
      },
    )
    await api(hal, 'POST', `/rooms/${encodeURIComponent(spaceId)}/invite`, { user_id: me.userId })

    await waitFor(() => space(spaceId), 20_000, 'space invite')
    expect(space(spaceId)).toMatchObject({
      name: 'Ops',
      pendingInvite: true,
      childRoomIds: [],
      canManage: false,
    })
    expect(space(spaceId)).not.toHaveProperty('memberCount')
    expect(room(spaceId)).toBeUndefined()
    expect(getSpaceMembers(spaceId)).toEqual([
      expect.objectContaining({ userId: hal.userId, pending: false, role: 'admin' }),
      expect.objectContaining({ userId: me.userId, pending: true, role: 'member' }),
    ])

    await joinSpaceWithChannels(spaceId, [channel])
    await waitFor(() => space(spaceId)?.pendingInvite === false && room(channel), 20_000, 'joined')
    expect(space(spaceId)).toMatchObject({
      childRoomIds: [channel],
      memberCount: 2,
      isPublic: true,
    })
  })
})

describe('direct messages', () => {
  it('makes one room for two quick requests and reuses it afterwards', async () => {
    const ivy = await registerUser({ prefix: 'ivy' })
    const [a, b] = await Promise.all([
      startDirectMessage(ivy.userId),
      startDirectMessage(ivy.userId),
    ])
    expect(a).toBe(b)
    // Asked again before sync has delivered the new room: still that room.
    expect(await startDirectMessage(ivy.userId)).toBe(a)
    await waitFor(() => room(a)?.dmUserId === ivy.userId, 20_000, 'dm listed')
    expect(await startDirectMessage(ivy.userId)).toBe(a)
    await waitFor(() => directList(ivy.userId), 10_000, 'm.direct')
    expect(directList(ivy.userId)).toEqual([a])
    expect(listRooms().filter((r) => r.dmUserId === ivy.userId)).toHaveLength(1)
  })

  it('refuses a person on a server ours cannot reach, creating nothing', async () => {
    const joined = () => api<{ joined_rooms: string[] }>(me, 'GET', '/joined_rooms')
    const before = (await joined()).joined_rooms
    const known = getClient()!.getRooms().length
    // This homeserver federates with no one, so it answers 403 for any remote profile.
    await expect(startDirectMessage('@ghost:nonexistent.invalid')).rejects.toThrow(
      "Can't reach their server — it may be down or not federated with yours.",
    )
    expect((await joined()).joined_rooms.sort()).toEqual(before.sort())
    expect(getClient()!.getRooms()).toHaveLength(known)
  })
})

describe('directories', () => {
  it('publishes an unencrypted channel in the room directory', async () => {
    const name = uniqueName('lobby')
    const channel = await createChannel(name, false)
    const hits = await waitFor(
      async () => {
        const found = await searchPublicRooms(name)
        return found.length ? found : null
      },
      20_000,
      'directory entry',
    )
    expect(hits).toEqual([
      expect.objectContaining({ id: channel, name, memberCount: 1, joined: true, isSpace: false }),
    ])
    await waitFor(() => room(channel)?.name === name, 20_000, 'channel')
    expect(getRoomDetails(channel)).toMatchObject({
      isEncrypted: false,
      isPublic: true,
      joinRule: 'public',
    })
  })

  it('finds a person by full id once, first, and never lists us', async () => {
    const jay = await registerUser({ prefix: 'jay' })
    const hits = await waitFor(
      async () => {
        const found = await searchUsers(` ${jay.userId} `)
        return found.some((h) => h.userId === jay.userId) ? found : null
      },
      20_000,
      'user directory',
    )
    expect(hits[0]).toEqual({ userId: jay.userId, displayName: jay.username })
    expect(hits.filter((h) => h.userId === jay.userId)).toHaveLength(1)
    expect((await searchUsers(me.userId)).some((h) => h.userId === me.userId)).toBe(false)
  })
})

describe('per-room switches', () => {
  it('mutes and unmutes a room', async () => {
    const channel = await createChannel('Noisy')
    await waitFor(() => room(channel), 20_000, 'channel')
    expect(isRoomMuted(channel)).toBe(false)
    await setRoomMuted(channel, true)
    expect(isRoomMuted(channel)).toBe(true)
    expect(getRoomDetails(channel)!.isMuted).toBe(true)
    await setRoomMuted(channel, false)
    expect(isRoomMuted(channel)).toBe(false)
  })

  it('marks a room as favourite once the tag comes back through sync', async () => {
    const channel = await createChannel('Dear')
    await waitFor(() => room(channel), 20_000, 'channel')
    const changesBefore = roomsChanged
    await setFavourite(channel, true)
    await waitFor(() => getRoomDetails(channel)?.isFavourite, 20_000, 'favourite')
    expect(roomsChanged).toBeGreaterThan(changesBefore)
    expect(room(channel)!.isFavourite).toBe(true)
    await setFavourite(channel, false)
    await waitFor(() => getRoomDetails(channel)?.isFavourite === false, 20_000, 'not favourite')
  })
})
