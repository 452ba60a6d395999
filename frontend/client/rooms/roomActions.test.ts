import { afterEach, describe, expect, it } from 'vitest'
import type { IPushRule } from 'matrix-js-sdk'
import {
  createChannel,
  createGroup,
  createSpace,
  joinSpaceWithChannels,
  setRoomMuted,
  startDirectMessage,
} from './roomActions'
import { state } from '../core/state'
import { connectTestServer, type Call, type Reply } from '../core/testServer'

const ME = '@me:hs.example'

/** Requests the test leaves unanswered succeed with an empty answer. */
const fakeServer = (answer: (call: Call) => Reply | undefined) =>
  connectTestServer(answer, { userId: ME, otherwise: [200, {}] }).calls

const created = (call: Call): Reply | undefined =>
  call.path === '/createRoom' ? [200, { room_id: '!new:hs.example' }] : undefined

afterEach(() => {
  state.client = null
})

describe('without a client', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['createSpace', () => createSpace('x')],
    ['joinSpaceWithChannels', () => joinSpaceWithChannels('!s:hs', [])],
    ['startDirectMessage', () => startDirectMessage('@a:hs')],
    ['createGroup', () => createGroup(['@a:hs'])],
    ['createChannel', () => createChannel('x')],
  ])('%s reports "Not connected"', async (_, action) => {
    await expect(action()).rejects.toThrow('Not connected')
  })
})

describe('startDirectMessage', () => {
  it.each<[string, Reply, string]>([
    [
      'unknown user',
      [404, { errcode: 'M_NOT_FOUND', error: 'Profile was not found' }],
      'No user "@ann:far.example" on their server — double-check the exact handle (e.g. @name:far.example).',
    ],
    [
      'not-found status without errcode',
      [404, {}],
      'No user "@ann:far.example" on their server — double-check the exact handle (e.g. @name:far.example).',
    ],
    [
      'unreachable server',
      [502, { errcode: 'M_UNKNOWN', error: 'Failed to fetch' }],
      "Can't reach their server — it may be down or not federated with yours.",
    ],
  ])('%s on another server: error text and no room', async (_, profileReply, message) => {
    const calls = fakeServer((c) => (c.path.startsWith('/profile/') ? profileReply : created(c)))
    await expect(startDirectMessage('@ann:far.example')).rejects.toThrow(message)
    expect(calls.map((c) => c.path)).toEqual(['/profile/@ann:far.example'])
  })

  it('creates one encrypted direct room for two quick requests', async () => {
    const calls = fakeServer(created)
    const [a, b] = await Promise.all([
      startDirectMessage('@bob:hs.example'),
      startDirectMessage('@bob:hs.example'),
    ])
    expect([a, b]).toEqual(['!new:hs.example', '!new:hs.example'])
    const creations = calls.filter((c) => c.path === '/createRoom')
    expect(creations).toHaveLength(1)
    expect(creations[0]!.body).toEqual({
      preset: 'trusted_private_chat',
      invite: ['@bob:hs.example'],
      is_direct: true,
      initial_state: [
        {
          type: 'm.room.encryption',
          state_key: '',
          content: { algorithm: 'm.megolm.v1.aes-sha2' },
        },
      ],
    })
    // Same server: no profile lookup first.
    expect(calls.some((c) => c.path.startsWith('/profile/'))).toBe(false)
  })
})

describe('room creation bodies', () => {
  const callLevels = {
    events: { 'org.matrix.msc3401.call.member': 0, 'm.call.member': 0, 'm.rtc.member': 0 },
  }
  const encryption = [
    { type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } },
  ]
  it.each<[string, () => Promise<string>, Record<string, unknown>]>([
    [
      'encrypted channel',
      () => createChannel('Ops'),
      {
        name: 'Ops',
        preset: 'private_chat',
        initial_state: encryption,
        power_level_content_override: callLevels,
      },
    ],
    [
      'public channel',
      () => createChannel('Lobby', false),
      {
        name: 'Lobby',
        preset: 'public_chat',
        visibility: 'public',
        power_level_content_override: callLevels,
      },
    ],
    [
      'group without a name',
      () => createGroup(['@a:hs', '', '@b:hs', '@a:hs']),
      {
        preset: 'private_chat',
        invite: ['@a:hs', '@b:hs'],
        initial_state: encryption,
        power_level_content_override: callLevels,
      },
    ],
    [
      'named group',
      () => createGroup(['@a:hs'], '  Crew '),
      {
        preset: 'private_chat',
        invite: ['@a:hs'],
        name: 'Crew',
        initial_state: encryption,
        power_level_content_override: callLevels,
      },
    ],
    [
      'private space',
      () => createSpace('  Eng  '),
      {
        name: 'Eng',
        creation_content: { type: 'm.space' },
        preset: 'private_chat',
        visibility: 'private',
      },
    ],
    [
      'public space',
      () => createSpace('Eng', true),
      {
        name: 'Eng',
        creation_content: { type: 'm.space' },
        preset: 'public_chat',
        visibility: 'public',
      },
    ],
  ])('%s', async (_, create, body) => {
    const calls = fakeServer(created)
    expect(await create()).toBe('!new:hs.example')
    expect(calls).toEqual([{ method: 'POST', path: '/createRoom', query: {}, body }])
  })
})

describe('setRoomMuted', () => {
  const ROOM = '!r:hs.example'
  const rulePath = `/pushrules/global/room/${ROOM}`
  const roomRule = (actions: string[]): IPushRule =>
    ({ rule_id: ROOM, default: false, enabled: true, actions }) as IPushRule

  it.each<[string, IPushRule[], boolean, string[]]>([
    ['mute without a rule', [], true, ['PUT']],
    ['mute over a notifying rule', [roomRule(['notify'])], true, ['DELETE', 'PUT']],
    ['mute when already muted', [roomRule(['dont_notify'])], true, []],
    ['unmute a muted room', [roomRule(['dont_notify'])], false, ['DELETE']],
    ['unmute leaves a notifying rule', [roomRule(['notify'])], false, []],
    ['unmute without a rule', [], false, []],
  ])('%s', async (_, rules, muted, writes) => {
    const calls = fakeServer((c) =>
      c.path === '/pushrules/' ? [200, { global: { room: rules } }] : undefined,
    )
    await setRoomMuted(ROOM, muted)
    const ruleCalls = calls.filter((c) => c.path === rulePath)
    expect(ruleCalls.map((c) => c.method)).toEqual(writes)
    if (writes.includes('PUT')) {
      expect(ruleCalls.at(-1)!.body).toEqual({ actions: ['dont_notify'] })
    }
    // Rules are reloaded last, so the mute state is current straight away.
    expect(calls.at(-1)).toMatchObject({ method: 'GET', path: '/pushrules/' })
  })
})
