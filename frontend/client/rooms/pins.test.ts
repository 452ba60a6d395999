import { afterEach, describe, expect, it, vi } from 'vitest'
import { MatrixEvent, Room, type MatrixClient } from 'matrix-js-sdk'
import { connectTestServer, type Call, type Reply } from '../core/testServer'
import { resetPerStartCaches, state } from '../core/state'
import {
  getPinnedEventIds,
  isPinned,
  pinMessage,
  pinnedIdsOf,
  unpinMessage,
  withoutPinned,
  withPinned,
} from './pins'

const ME = '@me:hs.example'
const ROOM = '!room:hs.example'
const STATE_PATH = `/rooms/${ROOM}/state/m.room.pinned_events/`

afterEach(() => {
  state.client = null
  resetPerStartCaches()
})

describe('the pinned list', () => {
  it.each([
    ['no content', null, []],
    ['a list', { pinned: ['$a', '$b'] }, ['$a', '$b']],
    ['a list with values that are no ids', { pinned: ['$a', 42, null, { id: '$x' }] }, ['$a']],
    ['something else than a list', { pinned: 'all' }, []],
  ])('reads %s', (_, content, ids) => {
    expect(pinnedIdsOf(content)).toEqual(ids)
  })

  it.each([
    ['appends the id last', { pinned: ['$a'] }, '$b', { pinned: ['$a', '$b'] }],
    ['starts a list when there is none', {}, '$a', { pinned: ['$a'] }],
    ['replaces a value that is no list', { pinned: 'all' }, '$a', { pinned: ['$a'] }],
    [
      'keeps entries it cannot read and fields of others',
      { pinned: ['$gone', 7], via: 'x' },
      '$a',
      { pinned: ['$gone', 7, '$a'], via: 'x' },
    ],
    ['changes nothing for a pinned id', { pinned: ['$a', '$b'] }, '$a', null],
  ])('pinning %s', (_, content, id, expected) => {
    const before = structuredClone(content)
    expect(withPinned(content, id)).toEqual(expected)
    expect(content).toEqual(before)
  })

  it.each([
    ['takes out every copy', { pinned: ['$a', '$b', '$a'] }, '$a', { pinned: ['$b'] }],
    [
      'keeps entries it cannot read and fields of others',
      { pinned: [1, '$a', '$gone'], via: 'x' },
      '$a',
      { pinned: [1, '$gone'], via: 'x' },
    ],
    ['changes nothing for an id that is not pinned', { pinned: ['$b'] }, '$a', null],
    ['changes nothing without a list', { pinned: '$a' }, '$a', null],
  ])('unpinning %s', (_, content, id, expected) => {
    expect(withoutPinned(content, id)).toEqual(expected)
  })
})

function roomWithPins(client: MatrixClient, content: object) {
  const room = new Room(ROOM, client, ME)
  room.currentState.setStateEvents([
    new MatrixEvent({
      type: 'm.room.pinned_events',
      state_key: '',
      content,
      sender: ME,
      room_id: ROOM,
      event_id: '$pins',
    }),
  ])
  client.store.storeRoom(room)
}

/** A synced client whose room has these pins; state sends succeed unless answered. */
function synced(content: object, answer: (call: Call) => Reply | undefined = () => undefined) {
  const server = connectTestServer(answer, { userId: ME, otherwise: [200, { event_id: '$new' }] })
  vi.spyOn(server.client, 'isInitialSyncComplete').mockReturnValue(true)
  roomWithPins(server.client, content)
  return server
}

const sent = (calls: Call[]) => calls.filter((c) => c.method === 'PUT').map((c) => c.body)

describe('pinning through the server', () => {
  it('sends the list as stored plus the id, and nothing for an id already pinned', async () => {
    const { calls } = synced({ pinned: ['$gone', '$a'] })
    expect([isPinned(ROOM, '$a'), isPinned(ROOM, '$b')]).toEqual([true, false])
    await pinMessage(ROOM, '$a')
    await pinMessage(ROOM, '$b')
    expect(calls.map((c) => [c.method, c.path])).toEqual([['PUT', STATE_PATH]])
    expect(sent(calls)).toEqual([{ pinned: ['$gone', '$a', '$b'] }])
  })

  it('sends the list without the id, and nothing for one that is not pinned', async () => {
    const { calls } = synced({ pinned: ['$a', '$b'] })
    await unpinMessage(ROOM, '$c')
    await unpinMessage(ROOM, '$a')
    expect(sent(calls)).toEqual([{ pinned: ['$b'] }])
  })

  it('never pins a message that has not been sent yet', async () => {
    const { calls } = synced({})
    await pinMessage(ROOM, '~!room:hs.example:m1.2')
    expect(calls).toEqual([])
  })

  it('asks the server for the list before the first sync, counting a missing one as empty', async () => {
    const { calls } = connectTestServer(
      (c) => (c.method === 'GET' ? [404, { errcode: 'M_NOT_FOUND' }] : undefined),
      { userId: ME, otherwise: [200, { event_id: '$new' }] },
    )
    await pinMessage(ROOM, '$a')
    expect(calls.map((c) => [c.method, c.path, c.body])).toEqual([
      ['GET', STATE_PATH, undefined],
      ['PUT', STATE_PATH, { pinned: ['$a'] }],
    ])
  })

  it.each([
    ['a level too low', () => synced({ pinned: [] }, () => [403, { errcode: 'M_FORBIDDEN' }])],
    [
      'a room we are not in',
      () => connectTestServer(() => [403, { errcode: 'M_FORBIDDEN' }], { userId: ME }),
    ],
  ])('passes on the server’s refusal for %s', async (_, connect) => {
    connect()
    await expect(pinMessage(ROOM, '$a')).rejects.toMatchObject({
      errcode: 'M_FORBIDDEN',
      httpStatus: 403,
    })
  })

  it('reads nothing and changes nothing without a client', async () => {
    expect([getPinnedEventIds(ROOM), isPinned(ROOM, '$a')]).toEqual([[], false])
    await expect(pinMessage(ROOM, '$a')).rejects.toThrow('Not connected')
  })
})
