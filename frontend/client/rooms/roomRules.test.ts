import { describe, expect, it } from 'vitest'
import { createClient, EventType, MatrixEvent, Room } from 'matrix-js-sdk'
import {
  canonicalParentSpace,
  directInviter,
  externalLabel,
  isTwoPersonRoom,
  maySendState,
  maySendStateWith,
  messageEventLevel,
  roleOf,
  roomDisplayName,
  roomPower,
  serverNameOf,
  soleOtherMember,
  userPowerLevel,
  withoutDisambiguation,
} from './roomRules'

const ME = '@me:hs.example'
const client = createClient({ baseUrl: 'https://hs.example', userId: ME })
let seq = 0

function stateEvent(type: string, stateKey: string, content: object, sender = ME): MatrixEvent {
  return new MatrixEvent({
    type,
    state_key: stateKey,
    content,
    sender,
    room_id: '!r:hs.example',
    event_id: `$e${++seq}`,
    origin_server_ts: seq,
  })
}

/** Room state ignores events addressed to another room, so re-address them. */
function setState(r: Room, events: MatrixEvent[]): void {
  r.currentState.setStateEvents(
    events.map((e) => new MatrixEvent({ ...e.event, room_id: r.roomId })),
  )
}

type Membership = 'join' | 'invite' | 'leave'
/** [user id, membership, display name?] */
type MemberRow = [string, Membership, string?]

function member([userId, membership, displayname]: MemberRow): MatrixEvent {
  return stateEvent(EventType.RoomMember, userId, { membership, displayname }, userId)
}

/** A room as sync would leave it: our own membership plus the given state. */
function room(me: Membership, others: MemberRow[], extra: MatrixEvent[] = [], myName?: string) {
  const r = new Room(`!r${++seq}:hs.example`, client, ME)
  setState(r, [member([ME, me, myName]), ...others.map(member), ...extra])
  r.updateMyMembership(me)
  r.recalculate()
  return r
}

const named = (name: string) => stateEvent(EventType.RoomName, '', { name })
const bob: MemberRow = ['@bob:hs.example', 'join', 'Bob']

describe('roomDisplayName', () => {
  it.each<[string, () => Room, string]>([
    ['a named room keeps its name', () => room('join', [bob], [named('Design')]), 'Design'],
    ['a two-person room shows the partner', () => room('join', [bob]), 'Bob'],
    ['a shared display name loses its id suffix', () => room('join', [bob], [], 'Bob'), 'Bob'],
    [
      'one other person, no display name',
      () => room('invite', [['@carol:hs.example', 'join']]),
      'carol',
    ],
    [
      'two others, one only invited',
      () => room('join', [bob, ['@ann:hs.example', 'invite', 'Ann']]),
      'Bob, Ann',
    ],
    [
      'three others',
      () => room('join', [bob, ['@ann:hs.example', 'join', 'Ann'], ['@cy:x.org', 'join']]),
      'Bob, Ann, cy',
    ],
    [
      'four others',
      () =>
        room('join', [
          bob,
          ['@ann:hs.example', 'join', 'Ann'],
          ['@cy:hs.example', 'join'],
          ['@dee:hs.example', 'invite'],
        ]),
      'Bob, Ann & 2 more',
    ],
    [
      'people who left do not count',
      () => room('join', [bob, ['@ann:hs.example', 'leave', 'Ann'], ['@cy:hs.example', 'join']]),
      'Bob, cy',
    ],
    [
      'alone with an alias: the alias',
      () => room('join', [], [stateEvent(EventType.RoomCanonicalAlias, '', { alias: '#ops:hs' })]),
      '#ops:hs',
    ],
    ['alone: the computed name', () => room('join', []), 'Empty room'],
  ])('%s', (_, make, expected) => {
    expect(roomDisplayName(make())).toBe(expected)
  })

  it('falls back to "New group" when the computed name is empty', () => {
    const r = room('join', [])
    r.name = ''
    expect(roomDisplayName(r)).toBe('New group')
  })

  it.each([
    ['Bob (@bob:hs.example)', 'Bob'],
    ['Bob   (@bob:hs.example)  ', 'Bob'],
    ['Team (core)', 'Team (core)'],
    ['(@bob:hs) middle', '(@bob:hs) middle'],
    ['Bob (@a(@b)', 'Bob'],
    ['Bob (@a) (x)', 'Bob (@a) (x)'],
    ['(@bob:hs)', ''],
  ])('disambiguation suffix of %j', (name, expected) => {
    expect(withoutDisambiguation(name)).toBe(expected)
  })
})

describe('direct-room rules', () => {
  it.each<[string, () => Room, boolean, string | null]>([
    [
      'joined with one invitee',
      () => room('join', [['@bob:hs.example', 'invite']]),
      true,
      '@bob:hs.example',
    ],
    ['named', () => room('join', [bob], [named('Pair')]), false, '@bob:hs.example'],
    ['three people', () => room('join', [bob, ['@ann:hs.example', 'join']]), false, null],
    ['still invited ourselves', () => room('invite', [bob]), false, '@bob:hs.example'],
    ['partner left', () => room('join', [['@bob:hs.example', 'leave']]), false, null],
  ])('%s', (_, make, twoPerson, sole) => {
    const r = make()
    expect(isTwoPersonRoom(r)).toBe(twoPerson)
    expect(soleOtherMember(r)).toBe(sole)
  })

  function invitedBy(content: object): Room {
    const r = new Room(`!r${++seq}:hs.example`, client, ME)
    setState(r, [stateEvent(EventType.RoomMember, ME, content, '@bob:hs.example'), member(bob)])
    r.updateMyMembership('invite')
    return r
  }

  it.each<[string, () => Room, string | null]>([
    [
      'a direct invite',
      () => invitedBy({ membership: 'invite', is_direct: true }),
      '@bob:hs.example',
    ],
    ['an ordinary invite', () => invitedBy({ membership: 'invite' }), null],
    ['is_direct as text', () => invitedBy({ membership: 'invite', is_direct: 'true' }), null],
    [
      'no own membership event, two people: the first hero',
      () => {
        const r = new Room(`!r${++seq}:hs.example`, client, ME)
        r.updateMyMembership('invite')
        r.setSummary({
          'm.heroes': ['@zed:hs.example'],
          'm.joined_member_count': 1,
          'm.invited_member_count': 1,
        })
        return r
      },
      '@zed:hs.example',
    ],
    ['already joined', () => room('join', [bob]), null],
  ])('inviter of %s', (_, make, expected) => {
    expect(directInviter(make())).toBe(expected)
  })
})

describe('server names and labels', () => {
  it.each([
    ['@alice:example.org', 'example.org'],
    ['@alice:example.org:8448', 'example.org'],
    ['!room:127.0.0.1:8008', '127.0.0.1'],
    ['!opaqueRoomIdWithoutServer', ''],
  ])('server of %s is %j', (id, expected) => {
    expect(serverNameOf(id)).toBe(expected)
  })

  const D = 'velmo.test'
  it.each([
    [`acme.${D}`, 'acme'],
    [`Team-2.VELMO.test`, 'Team-2'],
    [`a.b.${D}`, `a.b.${D}`],
    [`acme.${D}.evil.org`, `acme.${D}.evil.org`],
    ['acmeXvelmo.test', 'acmeXvelmo.test'],
    ['matrix.org', 'matrix.org'],
  ])('%s is labelled %j', (server, expected) => {
    expect(externalLabel(server, D)).toBe(expected)
  })
})

describe('power levels', () => {
  it.each([
    [150, 'admin'],
    [100, 'admin'],
    [99, 'moderator'],
    [50, 'moderator'],
    [49, 'member'],
    [-10, 'member'],
  ])('level %d is %s', (level, role) => {
    expect(roleOf(level)).toBe(role)
  })

  const levels = (extra: object) => ({ users: { [ME]: 50 }, ...extra })
  it.each<[string, Record<string, unknown> | null, boolean]>([
    ['no power levels: anyone may', null, true],
    ['event level below ours', levels({ events: { 'm.room.name': 50 } }), true],
    ['event level above ours', levels({ events: { 'm.room.name': 51 } }), false],
    ['state_default when the event is not listed', levels({ state_default: 75 }), false],
    ['50 when nothing says otherwise', levels({}), true],
    [
      'a text event level is ignored',
      levels({ events: { 'm.room.name': '0' }, state_default: 100 }),
      false,
    ],
    ['a fractional level is ignored', levels({ events: { 'm.room.name': 10.5 } }), true],
    ['users_default for an unlisted user', { users_default: 100, state_default: 100 }, true],
    ['our level as text counts as 0', { users: { [ME]: '100' }, state_default: 1 }, false],
    ['malformed users map', { users: ['x'], users_default: 50 }, true],
  ])('%s', (_, powerLevels, allowed) => {
    expect(maySendStateWith({ levels: powerLevels, creators: new Set() }, ME, 'm.room.name')).toBe(
      allowed,
    )
  })

  // A read-only room raises events_default; a single event type can differ.
  it.each<[string, Record<string, unknown> | null, number]>([
    ['no power levels: anyone may write', null, 0],
    ['0 when nothing says otherwise', {}, 0],
    ['events_default', { events_default: 50 }, 50],
    ['the event type’s own level wins', { events_default: 50, events: { 'm.room.message': 0 } }, 0],
    ['state_default does not apply to messages', { state_default: 100 }, 0],
    ['a text level is ignored', { events_default: '50' }, 0],
  ])('message level: %s', (_, powerLevels, level) => {
    expect(messageEventLevel(powerLevels, 'm.room.message')).toBe(level)
  })

  const strict = stateEvent(EventType.RoomPowerLevels, '', { users: {}, state_default: 100 })
  const created = (content: object, sender = ME) =>
    stateEvent(EventType.RoomCreate, '', content, sender)
  it.each<[string, MatrixEvent, boolean]>([
    ['creator of a version 12 room outranks every level', created({ room_version: '12' }), true],
    ['creator of a version 11 room has no standing', created({ room_version: '11' }), false],
    ['no version means version 1', created({}), false],
    [
      'additional creators count too',
      created({ room_version: '12', additional_creators: [ME] }, '@bob:hs.example'),
      true,
    ],
    [
      'a room created by someone else',
      created({ room_version: '12', additional_creators: 'me' }, '@bob:hs.example'),
      false,
    ],
  ])('%s', (_, create, allowed) => {
    const r = room('join', [], [create, strict])
    expect(maySendState(r, 'm.room.name')).toBe(allowed)
    expect(userPowerLevel(roomPower(r), ME) === Infinity).toBe(allowed)
  })
})

describe('canonicalParentSpace', () => {
  const parent = (space: string, content: object) =>
    stateEvent(EventType.SpaceParent, space, content)
  it.each<[string, MatrixEvent[], string | null]>([
    ['none', [], null],
    ['the first filled-in link', [parent('!a:hs', {}), parent('!b:hs', { via: ['hs'] })], '!b:hs'],
    [
      'the canonical one wins',
      [parent('!b:hs', { via: ['hs'] }), parent('!c:hs', { via: ['hs'], canonical: true })],
      '!c:hs',
    ],
    ['canonical must be true itself', [parent('!d:hs', { canonical: 'yes' })], '!d:hs'],
    ['cleared links only', [parent('!a:hs', {})], null],
  ])('%s', (_, events, expected) => {
    expect(canonicalParentSpace(room('join', [], events))).toBe(expected)
  })
})
