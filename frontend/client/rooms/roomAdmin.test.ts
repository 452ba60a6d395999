import { afterEach, describe, expect, it } from 'vitest'
import { MatrixEvent, Room, type MatrixClient } from 'matrix-js-sdk'
import { connectTestServer, type Call, type Reply } from '../core/testServer'
import {
  enableEncryption,
  getBannedMembers,
  getRoomDirectoryVisibility,
  getRoomPermissions,
  permissionsOf,
  renameRoom,
  setMemberPowerLevel,
  setRoomPermission,
  setRoomRetention,
  setRoomTopic,
  withPermission,
  withUserLevel,
} from './roomAdmin'
import { resetPerStartCaches, state } from '../core/state'

const ME = '@me:hs.example'
const ROOM = '!room:hs.example'

/** Writes the test leaves unanswered succeed, as state sends do. */
const connect = (answer: (call: Call) => Reply | undefined = () => undefined) =>
  connectTestServer(answer, { userId: ME, otherwise: [200, { event_id: '$ok' }] })

let n = 0
function roomWith(client: MatrixClient, events: { type: string; key?: string; content: object }[]) {
  const room = new Room(ROOM, client, ME)
  room.currentState.setStateEvents(
    events.map(
      (e) =>
        new MatrixEvent({
          type: e.type,
          state_key: e.key ?? '',
          content: e.content,
          sender: ME,
          room_id: ROOM,
          event_id: `$e${++n}`,
        }),
    ),
  )
  client.store.storeRoom(room)
  return room
}

const member = (userId: string, membership: string, displayname?: string) => ({
  type: 'm.room.member',
  key: userId,
  content: { membership, ...(displayname ? { displayname } : {}) },
})
const levels = (content: object) => ({ type: 'm.room.power_levels', content })
const puts = (calls: Call[]) => calls.filter((c) => c.method === 'PUT')

afterEach(() => {
  state.client = null
  resetPerStartCaches()
})

describe('permissions', () => {
  it.each([
    [
      'no power levels at all',
      null,
      {
        sendMessages: 0,
        invite: 0,
        redact: 50,
        kick: 50,
        ban: 50,
        pin: 50,
        editProfile: 50,
        manageRoles: 50,
      },
    ],
    [
      'state_default 0 and one explicit state level',
      { state_default: 0, events: { 'm.room.power_levels': 100 } },
      { pin: 0, editProfile: 0, manageRoles: 100 },
    ],
    [
      'explicit levels everywhere',
      {
        events_default: 10,
        invite: 20,
        redact: 30,
        kick: 40,
        ban: 60,
        events: { 'm.room.pinned_events': 70, 'm.room.name': 80 },
      },
      { sendMessages: 10, invite: 20, redact: 30, kick: 40, ban: 60, pin: 70, editProfile: 80 },
    ],
    [
      'values that are not numbers',
      { kick: '0', state_default: '0', events: { 'm.room.name': null } },
      { kick: 50, editProfile: 50 },
    ],
  ])('reads %s', (_, content, expected) => {
    expect(permissionsOf(content, false)).toMatchObject(expected)
  })

  const base = { users: { [ME]: 100 }, events: { 'm.room.topic': 0, other: 5 }, kick: 50 }
  it.each([
    [
      'editProfile',
      { events: { 'm.room.topic': 50, 'm.room.name': 50, 'm.room.avatar': 50, other: 5 } },
    ],
    ['pin', { events: { 'm.room.topic': 0, other: 5, 'm.room.pinned_events': 50 } }],
    ['manageRoles', { events: { 'm.room.topic': 0, other: 5, 'm.room.power_levels': 50 } }],
    ['sendMessages', { events_default: 50 }],
    ['kick', { kick: 50 }],
  ])('sets %s and keeps everything else', (key, changed) => {
    const before = structuredClone(base)
    expect(withPermission(base, key, 50)).toEqual({ ...base, ...changed })
    expect(base).toEqual(before)
  })

  it.each(['canEdit', 'toString', 'nonsense'])('changes nothing for the key %s', (key) => {
    expect(withPermission(base, key, 50)).toBeNull()
  })

  it('sets one member level and keeps the other entries', () => {
    const content = { users: { [ME]: 100, '@b:x': 0 }, ban: 75, users_default: 0 }
    expect(withUserLevel(content, '@b:x', 50)).toEqual({
      ...content,
      users: { [ME]: 100, '@b:x': 50 },
    })
    expect(withUserLevel({}, '@b:x', 50)).toEqual({ users: { '@b:x': 50 } })
  })

  it.each([
    [100, true],
    [0, false],
  ])('lets a user at level %i edit permissions: %s', (mine, canEdit) => {
    const { client } = connect()
    roomWith(client, [member(ME, 'join'), levels({ users: { [ME]: mine } })])
    expect(getRoomPermissions(ROOM)?.canEdit).toBe(canEdit)
    expect(getRoomPermissions('!unknown:hs.example')).toBeNull()
  })
})

describe('state changes', () => {
  it.each([
    ['rename', () => renameRoom(ROOM, '  Plans  '), 'm.room.name', { name: 'Plans' }],
    [
      'topic',
      () => setRoomTopic(ROOM, ' Q3 '),
      'm.room.topic',
      { topic: 'Q3', 'm.topic': { 'm.text': [{ body: 'Q3', mimetype: 'text/plain' }] } },
    ],
    [
      'retention',
      () => setRoomRetention(ROOM, 86_400_000),
      'm.room.retention',
      { max_lifetime: 86_400_000 },
    ],
    ['retention off', () => setRoomRetention(ROOM, 0), 'm.room.retention', {}],
  ])('sends the %s', async (_, run, type, content) => {
    const { calls } = connect()
    await run()
    expect(puts(calls)).toEqual([
      { method: 'PUT', path: `/rooms/${ROOM}/state/${type}/`, query: {}, body: content },
    ])
  })

  it('keeps the server refusal instead of reporting success', async () => {
    const { calls } = connect((c) =>
      c.method === 'PUT' ? [403, { errcode: 'M_FORBIDDEN', error: 'no' }] : undefined,
    )
    await expect(renameRoom(ROOM, 'x')).rejects.toMatchObject({
      errcode: 'M_FORBIDDEN',
      httpStatus: 403,
    })
    expect(puts(calls)).toHaveLength(1)
  })

  it.each([
    ['public', false],
    ['invite', true],
  ])('encrypts a %s room: %s', async (rule, allowed) => {
    const { client, calls } = connect()
    roomWith(client, [
      member(ME, 'join'),
      { type: 'm.room.join_rules', content: { join_rule: rule } },
    ])
    const run = enableEncryption(ROOM)
    if (allowed) await run
    else await expect(run).rejects.toThrow('Public channels cannot be encrypted')
    expect(puts(calls).map((c) => c.body)).toEqual(
      allowed ? [{ algorithm: 'm.megolm.v1.aes-sha2' }] : [],
    )
  })

  it.each([
    [
      'the server copy',
      [200, { users: { [ME]: 100 }, kick: 0 }],
      { users: { [ME]: 100, '@b:x': 50 }, kick: 0 },
    ],
    [
      'an empty content when there is none',
      [404, { errcode: 'M_NOT_FOUND' }],
      { users: { '@b:x': 50 } },
    ],
  ] as const)('raises a member before the first sync from %s', async (_, reply, sent) => {
    const { calls } = connect((c) => (c.method === 'GET' ? [reply[0], reply[1]] : undefined))
    await setMemberPowerLevel(ROOM, '@b:x', 50)
    expect(puts(calls).map((c) => c.body)).toEqual([sent])
  })

  it('does not send a power-levels change for an unknown permission', async () => {
    const { calls } = connect((c) => (c.method === 'GET' ? [200, {}] : undefined))
    await setRoomPermission(ROOM, 'nonsense', 0)
    expect(puts(calls)).toHaveLength(0)
  })
})

describe('reads', () => {
  it('lists banned members with their names', () => {
    const { client } = connect()
    roomWith(client, [
      member(ME, 'join'),
      member('@x:hs.example', 'ban', 'Xavier'),
      member('@y:hs.example', 'ban'),
      member('@z:hs.example', 'leave'),
    ])
    expect(getBannedMembers(ROOM)).toEqual([
      { userId: '@x:hs.example', displayName: 'Xavier' },
      { userId: '@y:hs.example', displayName: '@y:hs.example' },
    ])
  })

  it.each([
    [[200, { visibility: 'public' }], true],
    [[200, { visibility: 'private' }], false],
    [[403, { errcode: 'M_FORBIDDEN' }], false],
  ] as const)('reads the directory listing %j as %s', async (reply, listed) => {
    connect(() => [reply[0], reply[1]])
    expect(await getRoomDirectoryVisibility(ROOM)).toBe(listed)
  })
})
