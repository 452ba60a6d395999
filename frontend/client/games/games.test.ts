import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  createClient,
  EventStatus,
  MatrixEvent,
  MemoryStore,
  PendingEventOrdering,
  Room,
  type MatrixClient,
} from 'matrix-js-sdk'
import { EXAMPLE_FLEET } from '@/games/testFixtures'
import { clientEvents } from '../core/clientEvents'
import { forgetActiveGame, rememberActiveGame } from './activeIndex'
import { findGameStart, listGameEvents, loadGame } from './collecting'
import { parseGameAction } from './gameEvents'
import { sendGameAction, startGame } from './playing'
import { autoRespond, resumeAutoResponses } from './referee'
import { handleGameEvent } from './roomEvents'
import { listActiveGames, reconcileGames } from './runningGames'
import { loadGameLayout, saveGameLayout } from './savedBoards'
import { resetPerStartCaches, state } from '../core/state'

const ME = '@me:hs.test'
const BOB = '@bob:hs.test'
const SAM = '@sam:hs.test'
const ROOM = '!room:hs.test'
const OTHER_ROOM = '!other:hs.test'

interface Request {
  method: string
  path: string
  query: URLSearchParams
  body: Record<string, unknown>
}

// A scripted homeserver: sends get fresh ids, relations and single events
// come from what the test put on the server, account data is echoed back.
let requests: Request[]
let relationPages: { chunk: unknown[]; next_batch?: string }[]
let relationsFail: boolean
let serverEvents: Record<string, unknown>
let client: MatrixClient
let sentCount = 0
let seq = 0

const sends = () =>
  requests
    .filter((r) => r.path.includes('/send/io.velmo.game.move/'))
    .map((r) => r.body as Record<string, unknown>)

async function fetchFn(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const url = new URL(String(input))
  const path = decodeURIComponent(url.pathname)
  const method = init?.method ?? 'GET'
  const body = init?.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : {}
  requests.push({ method, path, query: url.searchParams, body })
  if (path.includes('/send/')) return Response.json({ event_id: `$sent${++sentCount}` })
  if (path.includes('/relations/')) {
    if (relationsFail) return Response.json({ errcode: 'M_UNKNOWN' }, { status: 500 })
    const from = url.searchParams.get('from')
    return Response.json(relationPages[from ? Number(from) : 0] ?? { chunk: [] })
  }
  const event = /\/event\/(.+)$/.exec(path)
  if (event) {
    const raw = serverEvents[event[1]!]
    return raw ? Response.json(raw) : Response.json({ errcode: 'M_NOT_FOUND' }, { status: 404 })
  }
  const data = /\/account_data\/(.+)$/.exec(path)
  if (data && method === 'PUT') {
    client.store.storeAccountDataEvents([new MatrixEvent({ type: data[1]!, content: body })])
  }
  return Response.json({})
}

function raw(type: string, sender: string, content: Record<string, unknown>, id?: string) {
  seq++
  return {
    type,
    sender,
    room_id: ROOM,
    event_id: id ?? `$ev${String(seq).padStart(4, '0')}`,
    origin_server_ts: 1_000 + seq * 10,
    content,
  }
}

const startContent = (game: string, opponent: string, extra: Record<string, unknown> = {}) => ({
  msgtype: 'io.velmo.game.start',
  body: 'challenge',
  game,
  opponent,
  ...extra,
})

const move = (sender: string, startId: string, fields: Record<string, unknown>, id?: string) =>
  raw(
    'io.velmo.game.move',
    sender,
    { ...fields, 'm.relates_to': { rel_type: 'm.reference', event_id: startId } },
    id,
  )

function makeRoom(roomId: string, names: Record<string, string> = {}): Room {
  const room = new Room(roomId, client, ME, {
    pendingEventOrdering: PendingEventOrdering.Detached,
  })
  room.updateMyMembership('join')
  client.store.storeRoom(room)
  for (const [user, displayname] of Object.entries(names)) {
    const member = new MatrixEvent({
      ...raw('m.room.member', user, { membership: 'join', displayname }),
      room_id: roomId,
      state_key: user,
    })
    room.currentState.setStateEvents([member])
  }
  return room
}

async function addToTimeline(room: Room, ...events: ReturnType<typeof raw>[]) {
  const mapped = events.map((e) => new MatrixEvent({ ...e, room_id: room.roomId }))
  await room.addLiveEvents(mapped, { addToState: false })
  return mapped
}

function setIndex(active: unknown) {
  client.store.storeAccountDataEvents([
    new MatrixEvent({ type: 'io.velmo.games', content: { active } }),
  ])
}
const index = () => client.getAccountData('io.velmo.games' as never)?.getContent().active

/** Battleship between me (challenger) and Bob, in play, Bob's turn or mine as asked. */
function battleshipInPlay(startId = '$bs') {
  const start = raw('m.room.message', ME, startContent('battleship', BOB), startId)
  const actions = [
    move(BOB, startId, { k: 'accept' }),
    move(ME, startId, { k: 'commit', hash: 'a'.repeat(64) }),
    move(BOB, startId, { k: 'commit', hash: 'b'.repeat(64) }),
  ]
  return { start, actions }
}

/** A game in play in which Bob has just fired at my board, which is saved on this device. */
async function shotAtMe() {
  const { start, actions } = battleshipInPlay()
  const mine = move(ME, '$bs', { k: 'shot', cell: 0 })
  const answer = move(BOB, '$bs', { k: 'shot_result', shotId: mine.event_id, result: 'miss' })
  const shot = move(BOB, '$bs', { k: 'shot', cell: 18 })
  await addToTimeline(room, start, ...actions, mine, answer, shot)
  saveGameLayout('$bs', { roomId: ROOM, layout: EXAMPLE_FLEET, salt: 's'.repeat(32) })
  return shot
}

let room: Room
let gameEvents: string[]
let stopGameEvents: () => void

beforeEach(() => {
  requests = []
  relationPages = []
  relationsFail = false
  serverEvents = {}
  gameEvents = []
  client = createClient({
    baseUrl: 'https://hs.test',
    userId: ME,
    accessToken: 't',
    store: new MemoryStore(),
    fetchFn: fetchFn as typeof fetch,
  })
  state.client = client
  stopGameEvents = clientEvents.on('gameEvent', (roomId) => gameEvents.push(roomId))
  resetPerStartCaches()
  room = makeRoom(ROOM, { [ME]: 'Me Myself', [BOB]: 'Bobby' })
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  state.client = null
  stopGameEvents()
  state.live = false
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('parseGameAction', () => {
  const ref = { rel_type: 'm.reference', event_id: '$s' }
  it.each<[string, () => MatrixEvent, unknown]>([
    [
      'an action',
      () => new MatrixEvent(move(BOB, '$s', { k: 'shot', cell: 3 }, '$a')),
      { id: '$a', sender: BOB, k: 'shot', cell: 3, startId: '$s' },
    ],
    [
      'a spoofed sender in content',
      () => new MatrixEvent(move(BOB, '$s', { k: 'shot', sender: ME }, '$a')),
      { sender: BOB },
    ],
    [
      'another event type',
      () => new MatrixEvent(raw('m.room.message', BOB, { k: 'shot', 'm.relates_to': ref })),
      null,
    ],
    [
      'an annotation',
      () =>
        new MatrixEvent(
          raw('io.velmo.game.move', BOB, {
            k: 'shot',
            'm.relates_to': { ...ref, rel_type: 'm.annotation' },
          }),
        ),
      null,
    ],
    ['a kind that is no text', () => new MatrixEvent(move(BOB, '$s', { k: 1 })), null],
    [
      'a redacted action',
      () => {
        const e = new MatrixEvent(move(BOB, '$s', { k: 'shot' }))
        e.makeRedacted(new MatrixEvent(raw('m.room.redaction', BOB, {})), room)
        return e
      },
      null,
    ],
    [
      'an echo still sending',
      () => {
        const e = new MatrixEvent(move(ME, '$s', { k: 'shot' }))
        e.setStatus(EventStatus.SENDING)
        return e
      },
      null,
    ],
  ])('%s', (_, make, expected) => {
    const action = parseGameAction(make())
    if (expected === null) expect(action).toBeNull()
    else expect(action).toMatchObject(expected as object)
  })
})

describe('starting and sending', () => {
  it.each<[string, 'chess' | 'battleship', string, string]>([
    [
      'chess, with a display name',
      'chess',
      ROOM,
      'Me Myself challenged you to ♟️ chess — open Velmo to play',
    ],
    [
      'battleship, without a member name',
      'battleship',
      OTHER_ROOM,
      'Someone challenged you to 🚢 battleship — open Velmo to play',
    ],
  ])('sends a challenge: %s', async (_, kind, roomId, body) => {
    if (roomId === OTHER_ROOM) makeRoom(OTHER_ROOM)
    const id = await startGame(roomId, kind, BOB)
    const sent = requests.find((r) => r.path.includes('/send/m.room.message/'))!
    expect(sent.body).toMatchObject({
      msgtype: 'io.velmo.game.start',
      body,
      game: kind,
      opponent: BOB,
    })
    const color = (sent.body.params as { challengerColor?: string } | undefined)?.challengerColor
    if (kind === 'chess') expect(['white', 'black']).toContain(color)
    else expect(sent.body.params).toBeUndefined()
    await vi.waitFor(() => expect(index()).toEqual([{ roomId, startId: id }]))
  })

  it('refuses to start without a client, and sends no action without one', async () => {
    state.client = null
    await expect(startGame(ROOM, 'chess', BOB)).rejects.toThrow('Not connected')
    await expect(sendGameAction(ROOM, '$s', { k: 'accept' })).resolves.toBeUndefined()
    expect(requests).toEqual([])
  })

  it('sends an action as a reference to the start, whatever relation the caller passed', async () => {
    await sendGameAction(ROOM, '$s', {
      k: 'shot',
      cell: 4,
      'm.relates_to': { rel_type: 'm.thread', event_id: '$x' },
    })
    expect(sends()).toEqual([
      { k: 'shot', cell: 4, 'm.relates_to': { rel_type: 'm.reference', event_id: '$s' } },
    ])
  })
})

describe('the active-games index', () => {
  it.each<[string, unknown, () => Promise<void>, unknown]>([
    [
      'adds a game at the end',
      [{ roomId: ROOM, startId: '$a' }],
      () => rememberActiveGame(ROOM, '$b'),
      [
        { roomId: ROOM, startId: '$a' },
        { roomId: ROOM, startId: '$b' },
      ],
    ],
    [
      'keeps a known game once',
      [{ roomId: ROOM, startId: '$a' }],
      () => rememberActiveGame(ROOM, '$a'),
      [{ roomId: ROOM, startId: '$a' }],
    ],
    ['ignores a local echo id', [], () => rememberActiveGame(ROOM, '~txn'), []],
    [
      'reads content without a list as empty',
      'nonsense',
      () => rememberActiveGame(ROOM, '$a'),
      [{ roomId: ROOM, startId: '$a' }],
    ],
    [
      'forgets a game',
      [
        { roomId: ROOM, startId: '$a' },
        { roomId: ROOM, startId: '$b' },
      ],
      () => forgetActiveGame('$a'),
      [{ roomId: ROOM, startId: '$b' }],
    ],
  ])('%s', async (_, before, change, after) => {
    setIndex(before)
    await change()
    expect(index() ?? []).toEqual(after)
  })

  it('holds the last 50 games, and several games remembered at once are all kept', async () => {
    setIndex(Array.from({ length: 49 }, (_, i) => ({ roomId: ROOM, startId: `$old${i}` })))
    await Promise.all([rememberActiveGame(ROOM, '$new1'), rememberActiveGame(ROOM, '$new2')])
    const ids = (index() as { startId: string }[]).map((e) => e.startId)
    expect(ids).toHaveLength(50)
    expect(ids.slice(-2)).toEqual(['$new1', '$new2'])
    expect(ids[0]).toBe('$old1')
  })
})

describe('collecting a game', () => {
  it('pages through the relations once, and counts an action seen twice once', async () => {
    const { start, actions } = battleshipInPlay()
    await addToTimeline(room, start, actions[2]!)
    relationPages = [
      { chunk: [actions[2], actions[1]], next_batch: '1' },
      { chunk: [actions[0], move(BOB, '$elsewhere', { k: 'accept' })] },
    ]
    await loadGame(ROOM, '$bs')
    await loadGame(ROOM, '$bs')
    const pages = requests.filter((r) => r.path.includes('/relations/'))
    expect(pages.map((r) => [r.path, r.query.get('limit'), r.query.get('from')])).toEqual([
      ['/_matrix/client/v1/rooms/!room:hs.test/relations/$bs/m.reference', '100', null],
      ['/_matrix/client/v1/rooms/!room:hs.test/relations/$bs/m.reference', '100', '1'],
    ])
    expect(
      listGameEvents(ROOM, '$bs')
        .map((a) => a.id)
        .sort(),
    ).toEqual(actions.map((a) => a.event_id).sort())
  })

  it('tries again after a failed fetch, keeping nothing it did not get', async () => {
    relationsFail = true
    await loadGame(ROOM, '$g')
    relationsFail = false
    relationPages = [{ chunk: [move(BOB, '$g', { k: 'accept' }, '$acc')] }]
    await loadGame(ROOM, '$g')
    expect(requests.filter((r) => r.path.includes('/relations/'))).toHaveLength(2)
    expect(listGameEvents(ROOM, '$g').map((a) => a.id)).toEqual(['$acc'])
  })

  it('finds a start only when it opens a game', async () => {
    await addToTimeline(
      room,
      raw('m.room.message', BOB, startContent('chess', ME), '$chess'),
      raw('m.room.message', BOB, startContent('chess', ''), '$nobody'),
      raw('m.room.message', BOB, startContent('go', ME), '$go'),
    )
    expect(findGameStart(ROOM, '$chess')).toEqual({
      id: '$chess',
      kind: 'chess',
      challenger: BOB,
      opponent: ME,
      challengerColor: 'white',
    })
    expect(findGameStart(ROOM, '$nobody')).toBeNull()
    expect(findGameStart(ROOM, '$go')).toBeNull()
    expect(findGameStart(ROOM, '$missing')).toBeNull()
  })
})

describe('listActiveGames', () => {
  it('lists running games, mine to act first, spectated ones naming both players', async () => {
    const spectated = makeRoom(OTHER_ROOM, { [BOB]: 'Bobby' })
    await addToTimeline(spectated, raw('m.room.message', BOB, startContent('chess', SAM), '$watch'))
    await addToTimeline(
      room,
      raw('m.room.message', ME, startContent('chess', BOB), '$waiting'),
      raw('m.room.message', BOB, startContent('battleship', ME), '$invited'),
      raw('m.room.message', ME, startContent('chess', BOB), '$declined'),
      move(BOB, '$declined', { k: 'decline' }),
      raw('m.room.message', ME, startContent('chess', BOB), '$resigned'),
      move(BOB, '$resigned', { k: 'accept' }),
      move(BOB, '$resigned', { k: 'resign' }),
    )
    const games = listActiveGames()
    expect(games.map((g) => [g.start.id, g.vs, g.invite, g.myTurn])).toEqual(
      expect.arrayContaining([
        ['$invited', 'Bobby', true, true],
        ['$waiting', 'Bobby', true, false],
        ['$watch', 'Bobby vs sam', true, null],
      ]),
    )
    expect(games).toHaveLength(3)
    expect(games[0]!.start.id).toBe('$invited')
  })
})

describe('the battleship referee', () => {
  it('answers a shot at my board once, however often it runs', async () => {
    const shot = await shotAtMe()
    await Promise.all([autoRespond(ROOM, '$bs'), autoRespond(ROOM, '$bs')])
    expect(sends()).toEqual([
      {
        k: 'shot_result',
        shotId: shot.event_id,
        cell: 18,
        result: 'hit',
        'm.relates_to': { rel_type: 'm.reference', event_id: '$bs' },
      },
    ])
  })

  it('refuses to commit to a board this device cannot keep', () => {
    const full = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    const save = () =>
      saveGameLayout('$bs', { roomId: ROOM, layout: EXAMPLE_FLEET, salt: 's'.repeat(32) })
    expect(save).toThrow('Cannot keep the board on this device')
    full.mockRestore()
    expect(loadGameLayout('$bs')).toBeNull()
  })

  it('does nothing on a device without the saved board', async () => {
    await shotAtMe()
    localStorage.clear()
    await autoRespond(ROOM, '$bs')
    expect(sends()).toEqual([])
  })

  const endings: Record<string, () => ReturnType<typeof raw>[]> = {
    sunk: () => {
      const mine = move(ME, '$bs', { k: 'shot', cell: 0 })
      const miss = move(BOB, '$bs', { k: 'shot_result', shotId: mine.event_id, result: 'miss' })
      const last = move(BOB, '$bs', { k: 'shot', cell: 93 })
      const sunk = { k: 'shot_result', shotId: last.event_id, result: 'sunk', fleetSunk: true }
      return [mine, miss, last, move(ME, '$bs', sunk)]
    },
    resign: () => [move(BOB, '$bs', { k: 'resign' })],
  }
  it.each<[string, boolean]>([
    ['sunk', true],
    ['resign', false],
  ])('after a game that ended by %s, reveals the board once: %s', async (ending, reveals) => {
    const { start, actions } = battleshipInPlay()
    saveGameLayout('$bs', { roomId: ROOM, layout: EXAMPLE_FLEET, salt: 's'.repeat(32) })
    await addToTimeline(room, start, ...actions, ...endings[ending]!())
    await autoRespond(ROOM, '$bs')
    await autoRespond(ROOM, '$bs')
    expect(sends().filter((x) => x.k === 'reveal')).toEqual(
      reveals ? [expect.objectContaining({ layout: EXAMPLE_FLEET, salt: 's'.repeat(32) })] : [],
    )
  })

  it('resumes every board of mine saved on this device, and no one else’s', async () => {
    const shot = await shotAtMe()
    localStorage.setItem(
      `velmo_game_${BOB}_$bs`,
      JSON.stringify({ roomId: ROOM, layout: EXAMPLE_FLEET, salt: 'x' }),
    )
    localStorage.setItem(
      `velmo_game_${ME}_$noroom`,
      JSON.stringify({ layout: EXAMPLE_FLEET, salt: 'x' }),
    )
    await resumeAutoResponses()
    expect(sends().map((s) => s.shotId)).toEqual([shot.event_id])
    const fetched = requests.filter((r) => r.path.includes('/relations/')).map((r) => r.path)
    expect(fetched).toEqual(['/_matrix/client/v1/rooms/!room:hs.test/relations/$bs/m.reference'])
  })
})

describe('handleGameEvent', () => {
  it('raises the game callback for game events only, and answers 250 ms after the last one while live', async () => {
    vi.useFakeTimers()
    const shot = await shotAtMe()
    const chat = new MatrixEvent(raw('m.room.message', BOB, { msgtype: 'm.text', body: 'hi' }))
    handleGameEvent(chat, ROOM, true)
    handleGameEvent(new MatrixEvent(shot), ROOM, false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(gameEvents).toEqual([ROOM])
    expect(sends()).toEqual([])

    handleGameEvent(new MatrixEvent(shot), ROOM, true)
    await vi.advanceTimersByTimeAsync(200)
    handleGameEvent(new MatrixEvent(shot), ROOM, true)
    await vi.advanceTimersByTimeAsync(249)
    expect(sends()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await vi.waitFor(() => expect(sends()).toHaveLength(1))
  })
})

describe('reconcileGames', () => {
  it('lists a running game found only through the index and drops a finished one from it', async () => {
    serverEvents = {
      $running: raw('m.room.message', BOB, startContent('chess', ME), '$running'),
      $over: raw('m.room.message', BOB, startContent('chess', ME), '$over'),
    }
    relationPages = []
    setIndex([
      { roomId: ROOM, startId: '$running' },
      { roomId: ROOM, startId: '$over' },
    ])
    // The finished game's actions are still in the loaded timeline.
    await addToTimeline(
      room,
      move(ME, '$over', { k: 'decline' }),
      move(BOB, '$over', { k: 'accept' }),
    )
    expect(listActiveGames()).toEqual([])

    await reconcileGames()
    await vi.waitFor(() => expect(index()).toEqual([{ roomId: ROOM, startId: '$running' }]))
    expect(listActiveGames().map((g) => [g.start.id, g.myTurn])).toEqual([['$running', true]])
    expect(gameEvents).toContain('')
  })
})
