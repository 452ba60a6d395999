import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  createClient,
  EventType,
  MatrixEvent,
  MemoryStore,
  Room,
  type IPushRule,
  type IPushRules,
  type MatrixClient,
} from 'matrix-js-sdk'
import { PERMALINK_BASE } from '@/app/config'
import type { RoomDto } from '../core/dto'
import {
  getRoomDetails,
  getRoomLink,
  isRoomMuted,
  keepOneDmPerPartner,
  listRooms,
  listSpaces,
} from './rooms'
import { state } from '../core/state'

const ME = '@me:hs.example'
const BOB = '@bob:hs.example'
const HS = 'https://hs.example'
let seq = 0
let client: MatrixClient

function event(roomId: string, fields: Record<string, unknown>): MatrixEvent {
  seq++
  return new MatrixEvent({
    room_id: roomId,
    sender: ME,
    event_id: `$e${seq}`,
    origin_server_ts: seq,
    ...fields,
  })
}

interface RoomSetup {
  id: string
  me?: 'join' | 'invite' | 'leave'
  /** Other members: user id → membership content. */
  others?: Record<string, Record<string, unknown>>
  /** Further state as [type, state key, content]. */
  state?: [string, string, unknown][]
  /** We were invited to a direct conversation by this user. */
  directInviteFrom?: string
  /** Timestamps of messages in the live timeline. */
  messagesAt?: number[]
}

function addRoom(setup: RoomSetup): Room {
  const room = new Room(setup.id, client, ME)
  const me = setup.me ?? 'join'
  const members = Object.entries(setup.others ?? {}).map(([userId, content]) =>
    event(setup.id, { type: EventType.RoomMember, state_key: userId, sender: userId, content }),
  )
  const extra = (setup.state ?? []).map(([type, stateKey, content]) =>
    event(setup.id, { type, state_key: stateKey, content }),
  )
  room.currentState.setStateEvents([
    setup.directInviteFrom
      ? event(setup.id, {
          type: EventType.RoomMember,
          state_key: ME,
          sender: setup.directInviteFrom,
          content: { membership: 'invite', is_direct: true },
        })
      : event(setup.id, { type: EventType.RoomMember, state_key: ME, content: { membership: me } }),
    ...members,
    ...extra,
  ])
  room.updateMyMembership(me)
  for (const ts of setup.messagesAt ?? []) {
    room.getLiveTimeline().addEvent(
      event(setup.id, {
        type: EventType.RoomMessage,
        origin_server_ts: ts,
        content: { msgtype: 'm.text', body: `at ${ts}` },
      }),
      { toStartOfTimeline: false, addToState: false },
    )
  }
  room.recalculate()
  client.store.storeRoom(room)
  return room
}

function setDirect(content: unknown): void {
  const raw = content as Record<string, unknown>
  client.store.storeAccountDataEvents([new MatrixEvent({ type: EventType.Direct, content: raw })])
}

beforeEach(() => {
  client = createClient({ baseUrl: HS, userId: ME, store: new MemoryStore() })
  state.client = client
})
afterEach(() => {
  state.client = null
})

describe('keepOneDmPerPartner', () => {
  const dto = (id: string, lastTs: number, extra: Partial<RoomDto> = {}): RoomDto => ({
    id,
    name: id,
    isDirect: true,
    lastTs,
    unread: 0,
    mentionHighlight: 0,
    memberCount: 2,
    pendingInvite: false,
    isEncrypted: true,
    isFavourite: false,
    canAddToSpace: true,
    dmPartnerPending: false,
    dmUserId: BOB,
    ...extra,
  })
  it.each<[string, RoomDto[], string[]]>([
    [
      'newer replaces older in place',
      [dto('a', 1), dto('x', 5, { dmUserId: '@x:hs' }), dto('b', 9)],
      ['b', 'x'],
    ],
    ['older second one is dropped', [dto('a', 9), dto('b', 1)], ['a']],
    ['a tie keeps the first', [dto('a', 5), dto('b', 5)], ['a']],
    ['invites are never merged', [dto('a', 5), dto('b', 9, { pendingInvite: true })], ['a', 'b']],
    ['non-direct rooms stay', [dto('a', 5), dto('b', 9, { isDirect: false })], ['a', 'b']],
    [
      'no sole partner stays',
      [dto('a', 5, { dmUserId: undefined }), dto('b', 9, { dmUserId: undefined })],
      ['a', 'b'],
    ],
  ])('%s', (_, records, ids) => {
    expect(keepOneDmPerPartner(records).map((r) => r.id)).toEqual(ids)
  })
})

describe('listRooms', () => {
  it('classifies, merges duplicate DMs and sorts by activity', () => {
    setDirect({ [BOB]: ['!dm-old:hs.example', 5], '@x:hs': 'not a list' })
    const bob = { membership: 'join', displayname: 'Bob', avatar_url: 'mxc://hs.example/bob' }
    addRoom({ id: '!dm-old:hs.example', others: { [BOB]: bob }, messagesAt: [100] })
    addRoom({ id: '!dm-new:hs.example', others: { [BOB]: bob }, messagesAt: [300] })
    addRoom({
      id: '!chan:other.org',
      state: [[EventType.RoomName, '', { name: 'General' }]],
      others: { [BOB]: { membership: 'join' }, '@ann:hs.example': { membership: 'join' } },
      messagesAt: [200],
    })
    addRoom({
      id: '!invite:hs.example',
      me: 'invite',
      directInviteFrom: '@carol:far.example',
      others: {
        '@carol:far.example': { membership: 'join', avatar_url: 'https://far.example/c.png' },
      },
    })
    addRoom({ id: '!space:hs.example', state: [[EventType.RoomCreate, '', { type: 'm.space' }]] })
    addRoom({ id: '!gone:hs.example', me: 'leave', messagesAt: [999] })

    const rooms = listRooms()
    expect(rooms.map((r) => [r.id, r.isDirect])).toEqual([
      ['!dm-new:hs.example', true],
      ['!chan:other.org', false],
      ['!invite:hs.example', true],
    ])
    const [dm, chan, invite] = rooms
    expect(dm).toMatchObject({
      name: 'Bob',
      dmUserId: BOB,
      preview: 'You: at 300',
      avatarUrl: `${HS}/_matrix/client/v1/media/thumbnail/hs.example/bob?width=192&height=192&method=crop&allow_redirect=true`,
    })
    expect(dm).not.toHaveProperty('external')
    expect(chan).toMatchObject({ name: 'General', memberCount: 3, external: 'other.org' })
    expect(chan).not.toHaveProperty('dmUserId')
    // An avatar that is not ours to fetch resolves to nothing loadable.
    expect(invite).toMatchObject({
      pendingInvite: true,
      dmUserId: '@carol:far.example',
      avatarUrl: '',
    })
    expect(invite).not.toHaveProperty('preview')
  })

  it('survives malformed state from other clients', () => {
    setDirect(['not', 'a', 'map'])
    const huge = 'x'.repeat(200_000)
    addRoom({
      id: '!odd:hs.example',
      state: [
        [EventType.RoomName, '', { name: 42 }],
        [EventType.RoomTopic, '', { topic: { text: 'no' } }],
        [EventType.RoomAvatar, '', { url: 7 }],
        [EventType.RoomPowerLevels, '', { users: 'nobody', state_default: '0', events: null }],
        ['m.room.retention', '', { max_lifetime: '1d' }],
        [EventType.SpaceParent, '!p:hs.example', 'not an object'],
        [EventType.RoomPinnedEvents, '', { pinned: 'all' }],
        [EventType.RoomJoinRules, '', { join_rule: ['public'] }],
      ],
      others: { [BOB]: { membership: 'join', displayname: huge, avatar_url: { u: 1 } } },
    })
    const [room] = listRooms()
    expect(room).toMatchObject({ id: '!odd:hs.example', canAddToSpace: false })
    for (const key of ['topic', 'retentionMs', 'parentSpaceId'])
      expect(room).not.toHaveProperty(key)
    expect(getRoomDetails('!odd:hs.example')).toMatchObject({
      topic: '',
      joinRule: 'invite',
      historyVisibility: 'shared',
      pinnedCount: 0,
      canRename: false,
      canKick: false,
    })
  })

  it('tells a pending partner and reads the room switches', () => {
    addRoom({
      id: '!pending:hs.example',
      others: { [BOB]: { membership: 'invite' } },
      state: [
        ['m.room.retention', '', { max_lifetime: 86_400_000 }],
        [EventType.SpaceParent, '!a:hs.example', { via: ['hs.example'] }],
        [EventType.SpaceParent, '!b:hs.example', { via: ['hs.example'], canonical: true }],
      ],
    })
    client.getRoom('!pending:hs.example')!.tags = { 'm.favourite': { order: 0.5 } }
    expect(listRooms()[0]).toMatchObject({
      isDirect: true,
      dmPartnerPending: true,
      isFavourite: true,
      retentionMs: 86_400_000,
      parentSpaceId: '!b:hs.example',
      canAddToSpace: true,
    })
  })
})

describe('listSpaces', () => {
  it('lists joined and invited spaces by name, hiding what an invite cannot know', () => {
    const space = [EventType.RoomCreate, '', { type: 'm.space' }] as [string, string, unknown]
    addRoom({
      id: '!s1:hs.example',
      state: [
        space,
        [EventType.RoomName, '', { name: 'zeta' }],
        [EventType.SpaceChild, '!c1:hs.example', { via: ['hs.example'] }],
        [EventType.SpaceChild, '!c2:hs.example', {}],
        [EventType.RoomJoinRules, '', { join_rule: 'public' }],
      ],
    })
    addRoom({
      id: '!s2:hs.example',
      me: 'invite',
      state: [
        space,
        [EventType.RoomName, '', { name: 'Alpha' }],
        [EventType.SpaceChild, '!c3:hs.example', { via: ['hs.example'] }],
      ],
    })
    const spaces = listSpaces()
    expect(spaces.map((s) => s.name)).toEqual(['Alpha', 'zeta'])
    expect(spaces[0]).toMatchObject({ pendingInvite: true, childRoomIds: [], canManage: false })
    expect(spaces[0]).not.toHaveProperty('memberCount')
    expect(spaces[1]).toMatchObject({
      childRoomIds: ['!c1:hs.example'],
      canManage: true,
      isPublic: true,
      memberCount: 1,
    })
  })
})

describe('isRoomMuted', () => {
  const rule = (extra: Partial<IPushRule>): IPushRule => ({
    rule_id: '!r:hs.example',
    default: false,
    enabled: true,
    actions: [],
    ...extra,
  })
  it.each<[string, IPushRule[] | undefined, boolean]>([
    ['push rules not loaded yet', undefined, false],
    ['no room rule', [], false],
    ['dont_notify rule', [rule({ actions: ['dont_notify' as never] })], true],
    ['rule with no actions', [rule({})], true],
    ['notifying rule', [rule({ actions: ['notify' as never] })], false],
    ['disabled rule', [rule({ enabled: false, actions: ['dont_notify' as never] })], false],
    ['another room’s rule', [rule({ rule_id: '!x:hs', actions: [] })], false],
  ])('%s', (_, roomRules, muted) => {
    if (roomRules) client.pushRules = { global: { room: roomRules } } as IPushRules
    expect(isRoomMuted('!r:hs.example')).toBe(muted)
  })
})

describe('getRoomLink', () => {
  it.each<[string, RoomSetup | null, string]>([
    [
      'alias when the room has one',
      {
        id: '!a:hs.example',
        state: [[EventType.RoomCanonicalAlias, '', { alias: '#ops:hs.example' }]],
      },
      `${PERMALINK_BASE}/#/%23ops%3Ahs.example`,
    ],
    [
      'room id routed via our server',
      { id: '!a:hs.example' },
      `${PERMALINK_BASE}/#/!a%3Ahs.example?via=hs.example`,
    ],
    ['unknown room: the id', null, `${PERMALINK_BASE}/#/!a%3Ahs.example?via=hs.example`],
  ])('%s', (_, setup, expected) => {
    if (setup) addRoom(setup)
    expect(getRoomLink('!a:hs.example')).toBe(expected)
  })

  it('is empty without a client', () => {
    state.client = null
    expect(getRoomLink('!a:hs.example')).toBe('')
    expect(listRooms()).toEqual([])
  })
})
