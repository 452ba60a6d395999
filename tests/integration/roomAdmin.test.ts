// Room administration against the real homeserver: every change made through
// the client service is read back by the other member with plain requests,
// and a change the user has no power for fails with the server's own error.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { getRoomDetails } from '@/client/rooms/rooms'
import {
  banMember,
  debugCreateEncryptedRoom,
  enableEncryption,
  getBannedMembers,
  getRoomDirectoryVisibility,
  getRoomPermissions,
  isRoomEncrypted,
  kickMember,
  renameRoom,
  setHistoryVisibility,
  setMemberPowerLevel,
  setRoomAvatar,
  setRoomDirectoryVisibility,
  setRoomPermission,
  setRoomPublic,
  setRoomRetention,
  setRoomTopic,
  unbanMember,
} from '@/client/rooms/roomAdmin'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { startPrepared, TINY_PNG } from '../support/chat'
import { api, createRoom, waitFor } from '../support/matrix'

const enc = encodeURIComponent
const PNG = TINY_PNG

let me: RegisteredUser
let other: RegisteredUser

beforeAll(async () => {
  await waitForSynapse()
  ;[me, other] = await Promise.all([
    registerUser({ prefix: 'admin' }),
    registerUser({ prefix: 'adminpeer' }),
  ])
  await startPrepared(me)
})
afterAll(() => stopChat())

/** A room of `owner`'s with the other party joined, once our client has it. */
async function roomOf(owner: RegisteredUser, guest: RegisteredUser, extra: object = {}) {
  const room = await createRoom(owner, {
    preset: 'private_chat',
    invite: [guest.userId],
    name: 'Team',
    ...extra,
  })
  await api(guest, 'POST', `/join/${enc(room)}`, {})
  await waitFor(
    () => getClient()!.getRoom(room)?.getJoinedMemberCount() === 2,
    20_000,
    'both joined',
  )
  return room
}

const theirState = (room: string, type: string, key = '') =>
  api<Record<string, unknown>>(other, 'GET', `/rooms/${enc(room)}/state/${type}/${enc(key)}`)

const membershipAsMe = (room: string, userId: string) =>
  api<Record<string, unknown>>(me, 'GET', `/rooms/${enc(room)}/state/m.room.member/${enc(userId)}`)

describe('with the power to change things', () => {
  it('changes name, topic, picture, access, history and retention as the other member sees them', async () => {
    const room = await roomOf(me, other)
    await renameRoom(room, '  Launch  ')
    await setRoomTopic(room, ' Ship it ')
    await setRoomAvatar(room, new File([PNG], 'team.png', { type: 'image/png' }))
    await setRoomPublic(room, true)
    await setHistoryVisibility(room, 'joined')
    await setRoomRetention(room, 7 * 86_400_000)

    expect(await theirState(room, 'm.room.name')).toEqual({ name: 'Launch' })
    expect(await theirState(room, 'm.room.topic')).toMatchObject({ topic: 'Ship it' })
    expect(String((await theirState(room, 'm.room.avatar')).url)).toMatch(/^mxc:\/\//)
    expect(await theirState(room, 'm.room.join_rules')).toEqual({ join_rule: 'public' })
    expect(await theirState(room, 'm.room.history_visibility')).toEqual({
      history_visibility: 'joined',
    })
    expect(await theirState(room, 'm.room.retention')).toEqual({ max_lifetime: 604_800_000 })
    await waitFor(() => getRoomDetails(room)?.retentionMs === 604_800_000, 20_000, 'retention')

    await setRoomRetention(room, 0)
    expect(await theirState(room, 'm.room.retention')).toEqual({})
    await waitFor(
      () => getRoomDetails(room) && getRoomDetails(room)!.retentionMs === undefined,
      20_000,
      'retention off',
    )
  })

  it('changes levels and permissions, keeping the rest of the power levels', async () => {
    const room = await roomOf(me, other)
    const before = await theirState(room, 'm.room.power_levels')
    await setMemberPowerLevel(room, other.userId, 50)
    const raised = await theirState(room, 'm.room.power_levels')
    expect(raised).toEqual({
      ...before,
      users: { ...(before.users as object), [other.userId]: 50 },
    })

    await waitFor(() => getRoomPermissions(room)?.canEdit, 20_000, 'permissions')
    await setRoomPermission(room, 'editProfile', 0)
    const events = (await theirState(room, 'm.room.power_levels')).events as Record<string, number>
    expect([events['m.room.name'], events['m.room.topic'], events['m.room.avatar']]).toEqual([
      0, 0, 0,
    ])
    await waitFor(() => getRoomPermissions(room)?.editProfile === 0, 20_000, 'permission read back')
  })

  it('removes, bans and unbans a member', async () => {
    const room = await roomOf(me, other)
    const theirMembership = async () => (await membershipAsMe(room, other.userId)).membership
    await kickMember(room, other.userId)
    expect(await theirMembership()).toBe('leave')
    await banMember(room, other.userId)
    expect(await theirMembership()).toBe('ban')
    await waitFor(() => getBannedMembers(room).length === 1, 20_000, 'banned list')
    expect(getBannedMembers(room)).toEqual([{ userId: other.userId, displayName: other.userId }])
    await unbanMember(room, other.userId)
    expect(await theirMembership()).toBe('leave')
  })

  it('lists a room in the directory and encrypts a private one', async () => {
    const room = await roomOf(me, other)
    await setRoomDirectoryVisibility(room, true)
    expect(await api(other, 'GET', `/directory/list/room/${enc(room)}`)).toEqual({
      visibility: 'public',
    })
    expect(await getRoomDirectoryVisibility(room)).toBe(true)
    await setRoomDirectoryVisibility(room, false)
    expect(await getRoomDirectoryVisibility(room)).toBe(false)

    await enableEncryption(room)
    expect(await theirState(room, 'm.room.encryption')).toEqual({
      algorithm: 'm.megolm.v1.aes-sha2',
    })
    await waitFor(() => isRoomEncrypted(room), 20_000, 'encrypted')
  })

  it('refuses to encrypt a public room and sends nothing', async () => {
    const room = await roomOf(me, other, { preset: 'public_chat' })
    await waitFor(() => getRoomDetails(room)?.isPublic, 20_000, 'public')
    await expect(enableEncryption(room)).rejects.toThrow('Public channels cannot be encrypted')
    await expect(theirState(room, 'm.room.encryption')).rejects.toThrow(/404/)
  })

  it('creates an encrypted direct room for diagnostics', async () => {
    const room = await debugCreateEncryptedRoom(other.userId)
    expect(await api(me, 'GET', `/rooms/${enc(room)}/state/m.room.encryption/`)).toEqual({
      algorithm: 'm.megolm.v1.aes-sha2',
    })
    const invite = await api(
      me,
      'GET',
      `/rooms/${enc(room)}/state/m.room.member/${enc(other.userId)}`,
    )
    expect(invite).toMatchObject({ membership: 'invite', is_direct: true })
  })
})

describe('without the power to change things', () => {
  it.each([
    ['rename', (room: string) => renameRoom(room, 'Mine now')],
    ['set the topic', (room: string) => setRoomTopic(room, 'Mine')],
    ['raise myself', (room: string) => setMemberPowerLevel(room, me.userId, 100)],
    ['change a permission', (room: string) => setRoomPermission(room, 'kick', 0)],
    ['remove the owner', (room: string) => kickMember(room, other.userId)],
    ['ban the owner', (room: string) => banMember(room, other.userId)],
    ['make it public', (room: string) => setRoomPublic(room, true)],
    ['set retention', (room: string) => setRoomRetention(room, 86_400_000)],
    ['encrypt it', (room: string) => enableEncryption(room)],
  ])('cannot %s, and hears the server say so', async (_, change) => {
    const room = await roomOf(other, me)
    await expect(change(room)).rejects.toMatchObject({ errcode: 'M_FORBIDDEN', httpStatus: 403 })
    expect(await theirState(room, 'm.room.name')).toEqual({ name: 'Team' })
  })
})
