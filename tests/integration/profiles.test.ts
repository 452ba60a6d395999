// Profiles, presence and status against the real homeserver: changes made
// through the client service are read back by the other account with plain
// requests, and the other account's changes reach the client service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { fetchAccountAvatarDataUrl } from '@/client/media/media'
import {
  getMyExtendedProfile,
  getMyProfile,
  getMyStatusMessage,
  getUserCard,
  getUserCardExtras,
  loadMyProfileFromServer,
  setDisplayName,
  setMyAvatar,
  setMyBio,
  setMyStatusMessage,
  setMyTimezone,
  setUserIgnored,
  supportsExtendedProfiles,
} from '@/client/profiles/profiles'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { startPrepared, TINY_PNG } from '../support/chat'
import { api, createRoom, waitFor } from '../support/matrix'

const enc = encodeURIComponent
const PNG = TINY_PNG

let me: RegisteredUser
let other: RegisteredUser
let room: string

beforeAll(async () => {
  await waitForSynapse()
  ;[me, other] = await Promise.all([
    registerUser({ prefix: 'prof' }),
    registerUser({ prefix: 'profpeer' }),
  ])
  await startPrepared(me)
  // Presence only travels between people who share a room.
  room = await createRoom(me, { preset: 'private_chat', invite: [other.userId], name: 'Pair' })
  await api(other, 'POST', `/join/${enc(room)}`, {})
  await waitFor(() => getClient()!.getRoom(room)?.getJoinedMemberCount() === 2, 20_000, 'joined')
})
afterAll(() => stopChat())

const theirViewOfMe = (what: string) =>
  api<Record<string, unknown>>(
    other,
    'GET',
    `/${what}/${enc(me.userId)}${what === 'presence' ? '/status' : ''}`,
  )

describe('own profile', () => {
  it('shows a new name and picture to the other account and in the account picture', async () => {
    await setDisplayName('Zed Tester')
    await setMyAvatar(new File([PNG], 'me.png', { type: 'image/png' }))
    const seen = await theirViewOfMe('profile')
    expect(seen.displayname).toBe('Zed Tester')
    expect(String(seen.avatar_url)).toMatch(/^mxc:\/\/localhost\//)
    expect(getMyProfile()).toMatchObject({
      displayName: 'Zed Tester',
      avatarUrl: expect.stringContaining('/thumbnail/'),
    })

    await loadMyProfileFromServer()
    expect(getMyProfile()!.displayName).toBe('Zed Tester')
    expect(await fetchAccountAvatarDataUrl(me.userId)).toMatch(/^data:image\/png;base64,/)
  })

  it('writes and clears extended profile fields', async () => {
    expect(await supportsExtendedProfiles()).toBe(true)
    await setMyBio('  Builds things  ')
    await setMyTimezone('Europe/Berlin')
    expect(await theirViewOfMe('profile')).toMatchObject({
      'm.bio': 'Builds things',
      'm.tz': 'Europe/Berlin',
    })
    expect(await getMyExtendedProfile()).toEqual({
      bio: 'Builds things',
      timezone: 'Europe/Berlin',
    })

    await setMyBio('   ')
    expect(await theirViewOfMe('profile')).not.toHaveProperty('m.bio')
  })
})

describe('presence and status', () => {
  it('round-trips a status message and clears it', async () => {
    await setMyStatusMessage(' In a meeting ')
    expect(await theirViewOfMe('presence')).toMatchObject({
      presence: 'online',
      status_msg: 'In a meeting',
    })
    expect(getMyStatusMessage()).toBe('In a meeting')

    await setMyStatusMessage('')
    const cleared = await theirViewOfMe('presence')
    expect(cleared.presence).toBe('online')
    expect(cleared.status_msg ?? '').toBe('')
    expect(getMyStatusMessage()).toBe('')
  })

  it("shows the other person's presence and status on their card", async () => {
    await api(other, 'PUT', `/presence/${enc(other.userId)}/status`, {
      presence: 'online',
      status_msg: 'Focusing',
    })
    const card = await waitFor(
      async () => {
        const c = await getUserCard(other.userId, room)
        return c.statusMsg === 'Focusing' ? c : null
      },
      20_000,
      'their status',
    )
    expect(card).toMatchObject({
      presence: 'online',
      isMe: false,
      isIgnored: false,
      displayName: other.username,
    })
    // Two people: no roles are shown.
    expect(card).not.toHaveProperty('role')
    expect(card).not.toHaveProperty('external')
  })
})

describe('about other people', () => {
  it('finds shared rooms and their extended profile', async () => {
    await api(other, 'PUT', `/profile/${enc(other.userId)}/m.tz`, { 'm.tz': 'Asia/Tokyo' })
    await waitFor(() => getClient()!.getRoom(room)?.name === 'Pair', 20_000, 'room name')
    const extras = await getUserCardExtras(other.userId)
    expect(extras.sharedRooms).toEqual(['Pair'])
    expect(extras.timezone).toBe('Asia/Tokyo')
    expect(extras.verified).toBe(false)
  })

  it('ignores and stops ignoring someone', async () => {
    const ignoredList = async () =>
      Object.keys(
        (
          await api<{ ignored_users: object }>(
            me,
            'GET',
            `/user/${enc(me.userId)}/account_data/m.ignored_user_list`,
          )
        ).ignored_users,
      )
    await setUserIgnored(other.userId, true)
    expect(await ignoredList()).toEqual([other.userId])
    await waitFor(async () => (await getUserCard(other.userId)).isIgnored, 20_000, 'ignored')
    await setUserIgnored(other.userId, false)
    expect(await ignoredList()).toEqual([])
  })
})
