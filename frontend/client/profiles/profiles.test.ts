import { afterEach, describe, expect, it, vi } from 'vitest'
import { MatrixEvent, Room, User, type MatrixClient } from 'matrix-js-sdk'
import {
  getMyProfile,
  getMyStatusMessage,
  getUserCard,
  getUserCardExtras,
  loadMyProfileFromServer,
  setMyBio,
  setMyStatusMessage,
  setUserIgnored,
  supportsExtendedProfiles,
} from './profiles'
import { presenceStatus, resetPerStartCaches, state } from '../core/state'
import { connectTestServer, type Call, type Reply } from '../core/testServer'

const ME = '@me:hs.example'

/** Whole paths here: the profile operations tell the API versions apart. */
const connect = (
  answer: (call: Call) => Reply | undefined = () => undefined,
  versions: object = {},
) => connectTestServer(answer, { userId: ME, otherwise: [200, {}], fullPaths: true, versions })

function knownUser(client: MatrixClient, userId: string, name?: string) {
  const user = new User(userId)
  if (name) user.setDisplayName(name)
  client.store.storeUser(user)
  return user
}

let n = 0
function joinedRoom(client: MatrixClient, roomId: string, members: string[], name?: string) {
  const room = new Room(roomId, client, ME)
  const event = (type: string, key: string, content: object) =>
    new MatrixEvent({
      type,
      state_key: key,
      content,
      sender: ME,
      room_id: roomId,
      event_id: `$e${++n}`,
    })
  room.currentState.setStateEvents([
    ...members.map((m) => event('m.room.member', m, { membership: 'join' })),
    event('m.room.power_levels', '', { users: { [ME]: 100 } }),
    ...(name ? [event('m.room.name', '', { name })] : []),
  ])
  room.recalculate()
  client.store.storeRoom(room)
}

/** Lets pending requests run without moving the (fake) clock. */
async function until(check: () => boolean) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setImmediate(r))
  expect(check()).toBe(true)
}

afterEach(() => {
  vi.useRealTimers()
  state.client = null
  resetPerStartCaches()
})

describe('own profile', () => {
  it.each([
    [
      'loaded from the server',
      { displayname: 'Ann', avatar_url: 'mxc://hs.example/a' },
      'Annie',
      'Ann',
      true,
    ],
    ['known to the client', {}, 'Annie', 'Annie', false],
    ['known only by id', {}, ME, 'me', false],
    ['unknown', {}, undefined, 'me', false],
  ])('names the user when %s', async (_, profile, known, displayName, hasAvatar) => {
    const { client } = connect((c) => (c.path.includes('/profile/') ? [200, profile] : undefined))
    if (known) knownUser(client, ME, known)
    await loadMyProfileFromServer()
    const mine = getMyProfile()!
    expect(mine.displayName).toBe(displayName)
    expect('avatarUrl' in mine).toBe(hasAvatar)
  })

  it('forgets what one start loaded when the next begins', async () => {
    connect(() => [200, { displayname: 'Ann' }])
    await loadMyProfileFromServer()
    resetPerStartCaches()
    expect(getMyProfile()!.displayName).toBe('me')
  })
})

describe('status message', () => {
  const presencePuts = (calls: Call[]) =>
    calls.filter((c) => c.path === `/_matrix/client/v3/presence/${ME}/status`)

  it.each([
    ['  In a meeting ', 'In a meeting'],
    ['   ', ''],
  ])('sets %j as %j, online, ahead of the client copy', async (typed, status) => {
    const { client, calls } = connect()
    knownUser(client, ME).presenceStatusMsg = 'old'
    await setMyStatusMessage(typed)
    expect(presencePuts(calls).map((c) => c.body)).toEqual([
      { presence: 'online', status_msg: status },
    ])
    expect(getMyStatusMessage()).toBe(status)
    expect(presenceStatus.message()).toBe(status || undefined)
  })

  it('reads the client copy until one is set', () => {
    const { client } = connect()
    knownUser(client, ME).presenceStatusMsg = 'From sync'
    expect(getMyStatusMessage()).toBe('From sync')
  })

  it.each([
    [{ retry_after_ms: 200 }, 200],
    [{}, 1500],
    [{ retry_after_ms: 60_000 }, 11_000],
  ])('waits as the server asks (%j) before trying again', async (limit, waitMs) => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    let first = true
    const { calls } = connect((c) => {
      if (!c.path.endsWith('/status')) return undefined
      if (!first) return [200, {}]
      first = false
      return [429, { errcode: 'M_LIMIT_EXCEEDED', ...limit }]
    })
    const done = setMyStatusMessage('x')
    await until(() => presencePuts(calls).length === 1)
    await vi.advanceTimersByTimeAsync(waitMs - 1)
    expect(presencePuts(calls)).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    await done
    expect(presencePuts(calls)).toHaveLength(2)
  })

  it('gives up after five retries with the server error', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    const { calls } = connect(() => [429, { errcode: 'M_LIMIT_EXCEEDED', retry_after_ms: 10 }])
    const done = setMyStatusMessage('x')
    const failed = expect(done).rejects.toMatchObject({ httpStatus: 429 })
    await vi.advanceTimersByTimeAsync(1000)
    await failed
    expect(presencePuts(calls)).toHaveLength(6)
  })

  it('does not retry other refusals', async () => {
    const { calls } = connect(() => [403, { errcode: 'M_FORBIDDEN' }])
    await expect(setMyStatusMessage('x')).rejects.toMatchObject({ errcode: 'M_FORBIDDEN' })
    expect(presencePuts(calls)).toHaveLength(1)
  })
})

describe('extended profile', () => {
  it.each([
    ['Matrix 1.16', { versions: ['v1.16'] }, '/_matrix/client/v3'],
    [
      'the stable feature',
      { unstable_features: { 'uk.tcpip.msc4133.stable': true } },
      '/_matrix/client/v3',
    ],
    [
      'the unstable feature',
      { unstable_features: { 'uk.tcpip.msc4133': true } },
      '/_matrix/client/unstable/uk.tcpip.msc4133',
    ],
  ])('writes and clears the bio on a server with %s', async (_, versions, prefix) => {
    const { calls } = connect(undefined, versions)
    await setMyBio('  Builds things  ')
    await setMyBio('   ')
    expect(calls.map((c) => [c.method, c.path, c.body])).toEqual([
      ['PUT', `${prefix}/profile/${ME}/m.bio`, { 'm.bio': 'Builds things' }],
      ['DELETE', `${prefix}/profile/${ME}/m.bio`, undefined],
    ])
  })

  it('refuses on a server without extended profiles', async () => {
    connect()
    expect(await supportsExtendedProfiles()).toBe(false)
    await expect(setMyBio('x')).rejects.toThrow('Server does not support extended profiles')
  })
})

describe('user cards', () => {
  it('asks for the profile of a stranger once', async () => {
    const far = `@ann${++n}:far.example`
    const { calls } = connect((c) =>
      c.path.includes('/profile/') ? [200, { displayname: 'Ann' }] : undefined,
    )
    const first = await getUserCard(far)
    await getUserCard(far)
    expect(calls.filter((c) => c.path.includes('/profile/'))).toHaveLength(1)
    expect(first).toEqual({
      userId: far,
      displayName: 'Ann',
      presence: 'unknown',
      isMe: false,
      isIgnored: false,
      external: 'far.example',
    })
  })

  it.each([
    [['@b:hs.example'], undefined],
    [['@b:hs.example', '@c:hs.example'], 'member'],
  ])(
    'gives a role in a room with %j besides us only when there are more than two',
    async (others, role) => {
      const { client } = connect()
      joinedRoom(client, '!r:hs.example', [ME, ...others])
      knownUser(client, '@b:hs.example', 'Bea')
      const card = await getUserCard('@b:hs.example', '!r:hs.example')
      expect(card.role).toBe(role)
      expect(card.external).toBeUndefined()
    },
  )

  it('shows our own status on our own card', async () => {
    const { client } = connect()
    knownUser(client, ME, 'Me')
    await setMyStatusMessage('Away for lunch')
    expect(await getUserCard(ME)).toMatchObject({ isMe: true, statusMsg: 'Away for lunch' })
  })
})

describe('shared rooms', () => {
  const BOB = '@bob:hs.example'
  it.each([
    [
      'the stable endpoint',
      'uk.half-shot.msc2666.query_mutual_rooms.stable',
      '/_matrix/client/v1/mutual_rooms',
      'from',
      'next_batch',
    ],
    [
      'the query endpoint',
      'uk.half-shot.msc2666.query_mutual_rooms',
      '/_matrix/client/unstable/uk.half-shot.msc2666/user/mutual_rooms',
      'batch_token',
      'next_batch_token',
    ],
  ])('follows every page of %s', async (_, feature, path, fromParam, nextField) => {
    const { client, calls } = connect(
      (c) => {
        if (c.path !== path) return undefined
        return c.query[fromParam] === 'p2'
          ? [200, { joined: ['!b:hs.example'] }]
          : [200, { joined: ['!a:hs.example', '!gone:hs.example'], [nextField]: 'p2' }]
      },
      { unstable_features: { [feature]: true } },
    )
    joinedRoom(client, '!a:hs.example', [ME, BOB], 'Alpha')
    joinedRoom(client, '!b:hs.example', [ME, BOB], 'Beta')
    expect((await getUserCardExtras(BOB)).sharedRooms).toEqual(['Alpha', 'Beta'])
    expect(calls.filter((c) => c.path === path).map((c) => c.query)).toEqual([
      { user_id: BOB },
      { user_id: BOB, [fromParam]: 'p2' },
    ])
  })

  it('uses the older path form, and leaves the list out without the extension', async () => {
    const older = connect(undefined, {
      unstable_features: { 'uk.half-shot.msc2666.mutual_rooms': true },
    })
    await getUserCardExtras(BOB)
    expect(older.calls.map((c) => c.path)).toContain(
      `/_matrix/client/unstable/uk.half-shot.msc2666/user/mutual_rooms/${BOB}`,
    )
    connect()
    expect(await getUserCardExtras(BOB)).not.toHaveProperty('sharedRooms')
  })

  it('stops when a server repeats its page token', async () => {
    const { calls } = connect(() => [200, { joined: [], next_batch: 'same' }], {
      unstable_features: { 'uk.half-shot.msc2666.query_mutual_rooms.stable': true },
    })
    await getUserCardExtras(BOB)
    expect(calls.filter((c) => c.path.endsWith('/mutual_rooms'))).toHaveLength(2)
  })
})

describe('ignore list', () => {
  it.each([
    [true, ['@a:x', '@b:x']],
    [false, ['@a:x']],
  ])('ignoring @b: %s writes the whole list', async (ignored, list) => {
    const { client, calls } = connect()
    client.store.storeAccountDataEvents([
      new MatrixEvent({
        type: 'm.ignored_user_list',
        content: { ignored_users: { '@a:x': {}, '@b:x': {} } },
      }),
    ])
    await setUserIgnored('@b:x', ignored)
    const put = calls.find((c) => c.method === 'PUT')!
    expect(put.path).toBe(`/_matrix/client/v3/user/${ME}/account_data/m.ignored_user_list`)
    expect(Object.keys((put.body as { ignored_users: object }).ignored_users).sort()).toEqual(list)
  })
})
