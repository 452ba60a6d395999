// Games played through the client service against the real homeserver.
//
// Only one client exists in the module, so the two players are set up like
// this: the module's client is one player, with everything it does on its own
// (answering shots through the game hook, revealing, resuming after a
// restart) running for real. The other player is driven by plain requests:
// it reads the game's actions from the relations endpoint and folds them with
// the same pure rules, exactly as its own client would, and sends its actions
// as raw events. In the last test the roles swap: the module becomes the
// target that was offline when the shot came in.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import {
  findGameStart,
  listGameEvents,
  loadGame,
  saveGameLayout,
  sendGameAction,
  startGame,
} from '@/client/games'
import {
  commitHash,
  foldBattleship,
  layoutCells,
  newSalt,
  pendingAnswerFor,
  randomLayout,
  resolveShot,
  verifyReveal,
  type BattleshipState,
  type FleetLayout,
} from '@/games/battleship'
import { chessColorOf, foldChess } from '@/games/chess'
import { actionFromEnvelope, type GameAction, type GameStart } from '@/games/types'
import { seeded } from '@/games/testFixtures'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, sendText, waitFor } from '../support/matrix'

const sessionOf = (u: RegisteredUser) => ({
  homeserver: HS_URL,
  userId: u.userId,
  deviceId: u.deviceId,
  accessToken: u.accessToken,
})

async function startAs(user: RegisteredUser): Promise<{ preparedAt: number }> {
  const seen = { preparedAt: 0 }
  await startChat(sessionOf(user), {
    onSync: (s) => {
      if (s === 'PREPARED' && !seen.preparedAt) seen.preparedAt = Date.now()
    },
  })
  await waitFor(() => seen.preparedAt, 30_000, 'PREPARED')
  return seen
}

/** A room of two, both joined. */
async function roomOf(a: RegisteredUser, b: RegisteredUser): Promise<string> {
  const roomId = await createRoom(a, { name: 'Games', invite: [b.userId] })
  await api(b, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
  return roomId
}

/** Two new accounts in a room of their own, the first one running in this module. */
async function playing(mine: string, theirs: string) {
  const [me, them] = await Promise.all([
    registerUser({ prefix: mine }),
    registerUser({ prefix: theirs }),
  ])
  const roomId = await roomOf(me, them)
  await startAs(me)
  return { me, them, roomId }
}

// ---- the other player, by plain requests ----

let txn = 0
async function rawAction(
  user: RegisteredUser,
  roomId: string,
  startId: string,
  fields: Record<string, unknown>,
): Promise<string> {
  const path = `/rooms/${encodeURIComponent(roomId)}/send/io.velmo.game.move/g${Date.now()}-${txn++}`
  const content = { ...fields, 'm.relates_to': { rel_type: 'm.reference', event_id: startId } }
  return (await api<{ event_id: string }>(user, 'PUT', path, content)).event_id
}

async function rawStart(user: RegisteredUser, roomId: string, content: Record<string, unknown>) {
  const path = `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/s${Date.now()}-${txn++}`
  return (await api<{ event_id: string }>(user, 'PUT', path, content)).event_id
}

interface RawEvent {
  event_id: string
  sender: string
  origin_server_ts: number
  content: Record<string, unknown>
}

/** All actions of a game as the other player's client sees them. */
async function rawActions(
  user: RegisteredUser,
  roomId: string,
  startId: string,
): Promise<GameAction[]> {
  const actions: GameAction[] = []
  let from: string | undefined
  do {
    const query = new URLSearchParams({ limit: '100', ...(from ? { from } : {}) })
    const url = `${HS_URL}/_matrix/client/v1/rooms/${encodeURIComponent(roomId)}/relations/${encodeURIComponent(startId)}/m.reference?${query}`
    const res = await fetch(url, { headers: { Authorization: `Bearer ${user.accessToken}` } })
    const page = (await res.json()) as { chunk: RawEvent[]; next_batch?: string }
    for (const e of page.chunk) {
      const action = actionFromEnvelope({
        id: e.event_id,
        sender: e.sender,
        ts: e.origin_server_ts,
        content: e.content,
        relatesTo: e.content['m.relates_to'],
      })
      if (action) actions.push(action)
    }
    from = page.next_batch
  } while (from)
  return actions
}

/** The module's own view of a battleship game. */
function moduleFold(start: GameStart, roomId: string): BattleshipState {
  return foldBattleship(start, listGameEvents(roomId, start.id))
}

function battleshipStart(id: string, challenger: string, opponent: string): GameStart {
  return { id, kind: 'battleship', challenger, opponent, challengerColor: 'white' }
}

/** Cells of the board that hold no ship, in order. */
function water(layout: FleetLayout): number[] {
  const ships = layoutCells(layout)
  return Array.from({ length: 100 }, (_, i) => i).filter((c) => !ships.has(c))
}

interface Board {
  layout: FleetLayout
  salt: string
}

/**
 * Plays a battleship game in which the module's user (challenger) fires
 * `mine` in order and the other player fires `theirs`. The other player
 * answers honestly except where `lie` says otherwise.
 */
async function playBattleship(opts: {
  me: RegisteredUser
  them: RegisteredUser
  roomId: string
  myBoard: Board
  theirBoard: Board
  mine: number[]
  theirs: number[]
  lie?: (cell: number) => 'miss' | undefined
}): Promise<{ start: GameStart; mineSeen: BattleshipState; theirsSeen: BattleshipState }> {
  const { me, them, roomId, myBoard, theirBoard } = opts
  const startId = await startGame(roomId, 'battleship', them.userId)
  const start = battleshipStart(startId, me.userId, them.userId)
  await waitFor(() => findGameStart(roomId, startId), 20_000, 'start in the timeline')
  await rawAction(them, roomId, startId, { k: 'accept' })
  await waitFor(() => moduleFold(start, roomId).phase === 'setup', 20_000, 'accepted')

  // As the board screen does: the saved board first, then the commitment.
  saveGameLayout(startId, { roomId, ...myBoard })
  await sendGameAction(roomId, startId, {
    k: 'commit',
    hash: await commitHash(myBoard.layout, myBoard.salt),
  })
  await rawAction(them, roomId, startId, {
    k: 'commit',
    hash: await commitHash(theirBoard.layout, theirBoard.salt),
  })
  await waitFor(() => moduleFold(start, roomId).phase === 'playing', 20_000, 'both committed')

  const theirView = async () => foldBattleship(start, await rawActions(them, roomId, startId))
  for (let round = 0; ; round++) {
    await sendGameAction(roomId, startId, { k: 'shot', cell: opts.mine[round] })
    // Their client answers from their board.
    const seen = await waitFor(
      async () => {
        const s = await theirView()
        return s.pendingShot?.shooter === me.userId ? s : null
      },
      20_000,
      `my shot ${round}`,
    )
    const answer = pendingAnswerFor(seen, them.userId, theirBoard.layout)!
    const told = opts.lie?.(answer.cell)
    await rawAction(them, roomId, startId, {
      k: 'shot_result',
      ...answer,
      ...(told ? { result: told } : {}),
    })
    const afterAnswer = await waitFor(
      async () => {
        const s = await theirView()
        return s.pendingShot ? null : s
      },
      20_000,
      'answer seen',
    )
    if (afterAnswer.phase === 'done') break

    // They fire back; only my own client answers for my board.
    const shotId = await rawAction(them, roomId, startId, { k: 'shot', cell: opts.theirs[round] })
    await waitFor(
      () => {
        const shot = moduleFold(start, roomId).shotsBy[them.userId]!.find((s) => s.id === shotId)
        return shot?.result !== undefined
      },
      20_000,
      `my client answers shot ${round}`,
    )
    if (moduleFold(start, roomId).phase === 'done') break
  }

  // The loser reveals when their client sees the end; the winner's client
  // reveals on its own. Here the other player reveals as their client would.
  await rawAction(them, roomId, startId, { k: 'reveal', ...theirBoard })
  const mineSeen = await waitFor(
    () => {
      const s = moduleFold(start, roomId)
      return s.reveals[me.userId] && s.reveals[them.userId] ? s : null
    },
    30_000,
    'both reveals in my client',
  )
  const theirsSeen = await theirView()
  return { start, mineSeen, theirsSeen }
}

beforeAll(() => waitForSynapse())
afterEach(() => {
  stopChat()
  vi.restoreAllMocks()
})

describe('games between two accounts', () => {
  it('plays battleship until a fleet is sunk, my client answering every shot, both boards verified', async () => {
    const { me, them, roomId } = await playing('bsme', 'bsthem')

    const myBoard = { layout: randomLayout(seeded(11)), salt: newSalt() }
    const theirBoard = { layout: randomLayout(seeded(12)), salt: newSalt() }
    const { start, mineSeen, theirsSeen } = await playBattleship({
      me,
      them,
      roomId,
      myBoard,
      theirBoard,
      mine: [...layoutCells(theirBoard.layout)],
      // They hit one of my ships on the way, so my client answers hits too.
      theirs: [...layoutCells(myBoard.layout)].slice(0, 1).concat(water(myBoard.layout)),
    })

    expect(mineSeen.result).toEqual({ winner: me.userId, how: 'sunk' })
    expect(theirsSeen.result).toEqual(mineSeen.result)
    expect(mineSeen.shipsSunkOf[them.userId]).toBe(5)
    // Every shot at me was answered by my own client, from my board.
    const theirShots = mineSeen.shotsBy[them.userId]!
    expect(theirShots).toHaveLength(16)
    expect(theirShots.map((s) => s.result)).toEqual(
      theirShots.map(
        (s, i) =>
          resolveShot(
            myBoard.layout,
            s.cell,
            theirShots.slice(0, i).map((x) => x.cell),
          ).result,
      ),
    )
    // Each side checks the other's board against its commitment and answers.
    const { [me.userId]: myHash, [them.userId]: theirHash } = mineSeen.committed
    expect(
      await verifyReveal(theirHash!, mineSeen.reveals[them.userId]!, mineSeen.shotsBy[me.userId]!),
    ).toBe('ok')
    expect(
      await verifyReveal(myHash!, theirsSeen.reveals[me.userId]!, theirsSeen.shotsBy[them.userId]!),
    ).toBe('ok')
    expect(theirsSeen.reveals[me.userId]).toEqual(myBoard)
    expect(start.id).toMatch(/^\$/)
  }, 240_000)

  it('exposes a player who reported a hit as a miss, after they sank my fleet', async () => {
    const { me, them, roomId } = await playing('liarme', 'liar')

    const myBoard = { layout: randomLayout(seeded(21)), salt: newSalt() }
    const theirBoard = { layout: randomLayout(seeded(22)), salt: newSalt() }
    const theirShip = [...layoutCells(theirBoard.layout)][0]!
    const { mineSeen } = await playBattleship({
      me,
      them,
      roomId,
      myBoard,
      theirBoard,
      // My first shot hits their ship; then water while they sink my fleet.
      mine: [theirShip, ...water(theirBoard.layout)],
      theirs: [...layoutCells(myBoard.layout)],
      lie: (cell) => (cell === theirShip ? 'miss' : undefined),
    })

    expect(mineSeen.result).toEqual({ winner: them.userId, how: 'sunk' })
    // My client revealed my board after losing, on its own.
    expect(mineSeen.reveals[me.userId]).toEqual(myBoard)
    const verdict = await verifyReveal(
      mineSeen.committed[them.userId]!,
      mineSeen.reveals[them.userId]!,
      mineSeen.shotsBy[me.userId]!,
    )
    expect(verdict).toBe('bad-results')
  }, 240_000)

  it('plays chess to checkmate', async () => {
    const { me, them, roomId } = await playing('chme', 'chthem')

    const startId = await startGame(roomId, 'chess', them.userId)
    const start = await waitFor(() => findGameStart(roomId, startId), 20_000, 'start')
    const fold = () => foldChess(start, listGameEvents(roomId, startId))
    await rawAction(them, roomId, startId, { k: 'accept' })
    await waitFor(() => fold().phase === 'playing', 20_000, 'accepted')

    const white = chessColorOf(start, me.userId) === 'w' ? me : them
    const foolsMate = [
      ['f2', 'f3'],
      ['e7', 'e5'],
      ['g2', 'g4'],
      ['d8', 'h4'],
    ]
    for (const [i, [from, to]] of foolsMate.entries()) {
      const mover = (i % 2 === 0) === (white === me) ? me : them
      if (mover === me) await sendGameAction(roomId, startId, { k: 'move', from, to })
      else await rawAction(them, roomId, startId, { k: 'move', from, to })
      await waitFor(() => fold().moves.length === i + 1, 20_000, `move ${i + 1}`)
    }
    const state = fold()
    expect(state.moves).toEqual(['f3', 'e5', 'g4', 'Qh4#'])
    expect(state.result).toEqual({
      winner: white === me ? them.userId : me.userId,
      how: 'checkmate',
    })
    expect(state.turnUser).toBeNull()
  }, 120_000)

  it('fetches a game again after its room missed actions in a sync gap', async () => {
    const { them, roomId } = await playing('gapme', 'gapthem')
    const startId = await startGame(roomId, 'chess', them.userId)
    await waitFor(() => findGameStart(roomId, startId), 20_000, 'start')
    await loadGame(roomId, startId)

    // The network holds our next sync back while the other player keeps
    // sending: the sync that finally goes out skips most of what happened.
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    let held = 0
    const real = globalThis.fetch
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
      if (url.includes('/_matrix/client/v3/sync')) {
        held++
        await gate
      }
      return real(input, init)
    })
    const sent = [await rawAction(them, roomId, startId, { k: 'accept' })]
    await waitFor(() => held > 0, 20_000, 'sync held')
    for (let i = 0; i < 24; i++) {
      sent.push(await rawAction(them, roomId, startId, { k: 'move', from: 'a7', to: 'a6' }))
    }
    release()
    const ids = () => new Set(listGameEvents(roomId, startId).map((a) => a.id))
    await waitFor(() => ids().has(sent.at(-1)!), 20_000, 'latest action')
    // The gap is real: the timeline alone misses some of the actions...
    expect(sent.filter((id) => !ids().has(id)).length).toBeGreaterThan(0)
    // ...and loading the game again fetches them.
    await loadGame(roomId, startId)
    expect(sent.filter((id) => !ids().has(id))).toEqual([])
  }, 120_000)

  it('answers, after a restart, a shot that came in while the target was offline', async () => {
    const [challenger, target] = await Promise.all([
      registerUser({ prefix: 'away' }),
      registerUser({ prefix: 'target' }),
    ])
    const roomId = await roomOf(challenger, target)
    const startId = await rawStart(challenger, roomId, {
      msgtype: 'io.velmo.game.start',
      body: 'challenge',
      game: 'battleship',
      opponent: target.userId,
    })
    const start = battleshipStart(startId, challenger.userId, target.userId)

    // The target accepts and places a fleet on this device, then goes away.
    await startAs(target)
    await waitFor(() => findGameStart(roomId, startId), 20_000, 'challenge seen')
    const board = { layout: randomLayout(seeded(31)), salt: newSalt() }
    await sendGameAction(roomId, startId, { k: 'accept' })
    saveGameLayout(startId, { roomId, ...board })
    await sendGameAction(roomId, startId, {
      k: 'commit',
      hash: await commitHash(board.layout, board.salt),
    })
    // Gone only once the server's echo of the commitment is back: an echo
    // still outstanding at stop is restored as unsent and holds back every
    // later send in the room, the answer included.
    await waitFor(
      () => listGameEvents(roomId, startId).some((a) => a.k === 'commit'),
      20_000,
      'commitment echoed',
    )
    stopChat()

    await rawAction(challenger, roomId, startId, { k: 'commit', hash: 'c'.repeat(64) })
    const cell = [...layoutCells(board.layout)][0]!
    const shotId = await rawAction(challenger, roomId, startId, { k: 'shot', cell })
    // More than an incremental sync carries at once: the catch-up arrives with
    // a gap, so the shot never reaches the target's timeline (nor the game
    // hook); only the resume, fetching the game's history, can find it.
    for (let i = 0; i < 15; i++) await sendText(challenger, roomId, `chatter ${i}`)

    const { preparedAt } = await startAs(target)
    const answerOf = async () =>
      foldBattleship(start, await rawActions(challenger, roomId, startId)).shotsBy[
        challenger.userId
      ]!.find((s) => s.id === shotId)?.result
    // Nothing answers before the resume runs, 6 s after the first sync.
    await new Promise((r) => setTimeout(r, Math.max(0, preparedAt + 5000 - Date.now())))
    expect(await answerOf()).toBeUndefined()
    expect(await waitFor(answerOf, 15_000, 'answer after resume')).toBe('hit')
    const answers = (await rawActions(challenger, roomId, startId)).filter(
      (a) => a.k === 'shot_result',
    )
    expect(answers.map((a) => [a.sender, a.shotId, a.cell])).toEqual([
      [target.userId, shotId, cell],
    ])
  }, 120_000)
})
