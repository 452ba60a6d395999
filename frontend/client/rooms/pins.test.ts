import { afterEach, describe, expect, it } from 'vitest'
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

/**
 * A server holding the room's pins: reads answer what the last write left
 * (404 while there is none), writes succeed unless `refuse` answers them.
 */
function serverWith(content: object | null, refuse?: Reply) {
  let stored = content
  const server = connectTestServer(
    (c) => {
      if (c.path !== STATE_PATH) return undefined
      if (refuse) return refuse
      if (c.method === 'GET') return stored ? [200, stored] : [404, { errcode: 'M_NOT_FOUND' }]
      stored = c.body as object
      return [200, { event_id: '$new' }]
    },
    { userId: ME },
  )
  return { ...server, stored: () => stored }
}

/** The room as our client has it from sync. */
function syncedRoom(client: MatrixClient, content: object) {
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

const sent = (calls: Call[]) => calls.filter((c) => c.method === 'PUT').map((c) => c.body)

describe('pinning through the server', () => {
  it('reads the pins our client has from sync', () => {
    const { client } = serverWith(null)
    syncedRoom(client, { pinned: ['$a', 7, '$b'] })
    expect(getPinnedEventIds(ROOM)).toEqual(['$a', '$b'])
    expect([isPinned(ROOM, '$a'), isPinned(ROOM, '$c')]).toEqual([true, false])
  })

  it('sends the list as the server holds it plus the id, and nothing for an id already pinned', async () => {
    const { calls, client } = serverWith({ pinned: ['$gone', '$a'] })
    // What sync brought is older than the server's list and is not what changes.
    syncedRoom(client, { pinned: [] })
    await pinMessage(ROOM, '$a')
    await pinMessage(ROOM, '$b')
    expect(calls.map((c) => c.method)).toEqual(['GET', 'GET', 'PUT'])
    expect(sent(calls)).toEqual([{ pinned: ['$gone', '$a', '$b'] }])
  })

  it('sends the list without the id, and nothing for one that is not pinned', async () => {
    const { calls } = serverWith({ pinned: ['$a', '$b'] })
    await unpinMessage(ROOM, '$c')
    await unpinMessage(ROOM, '$a')
    expect(sent(calls)).toEqual([{ pinned: ['$b'] }])
  })

  it('keeps both of two pins made at once, each change reading the one before', async () => {
    const { stored } = serverWith(null)
    await Promise.all([pinMessage(ROOM, '$a'), pinMessage(ROOM, '$b'), unpinMessage(ROOM, '$a')])
    expect(stored()).toEqual({ pinned: ['$b'] })
  })

  it('never pins a message that has not been sent yet', async () => {
    const { calls } = serverWith({})
    await pinMessage(ROOM, '~!room:hs.example:m1.2')
    expect(calls).toEqual([])
  })

  it('passes on the server’s refusal, and the next change still runs', async () => {
    serverWith({ pinned: [] }, [403, { errcode: 'M_FORBIDDEN', error: 'You are not in the room' }])
    await expect(pinMessage(ROOM, '$a')).rejects.toMatchObject({
      errcode: 'M_FORBIDDEN',
      httpStatus: 403,
    })
    const { stored } = serverWith({ pinned: [] })
    await pinMessage(ROOM, '$a')
    expect(stored()).toEqual({ pinned: ['$a'] })
  })

  it('reads nothing and changes nothing without a client', async () => {
    expect([getPinnedEventIds(ROOM), isPinned(ROOM, '$a')]).toEqual([[], false])
    await expect(pinMessage(ROOM, '$a')).rejects.toThrow('Not connected')
  })
})
