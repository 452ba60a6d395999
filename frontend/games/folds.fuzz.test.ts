// Hostile peers: thousands of action sequences, partly plausible play and
// partly garbage (wrong kinds, missing and mistyped fields, huge numbers,
// duplicated events, timestamps out of order), fed to both folds. Nothing may
// throw, every client must reach the same state whatever order it collected
// the actions in, and the state must stay within the game's rules.
import { describe, expect, it } from 'vitest'
import { isDeepStrictEqual } from 'node:util'
import { Chess } from 'chess.js'
import { BS_FLEET, foldBattleship, randomLayout, type BattleshipState } from './battleship'
import { foldChess, type ChessState } from './chess'
import { ALICE, BOB, SAM, START_ID, seeded, startOf } from './testFixtures'
import { orderActions, type GameAction, type GameStart } from './types'

const BATTLESHIP_RUNS = 3000
const CHESS_RUNS = 3000

type Rand = () => number
const pick = <T>(r: Rand, list: readonly T[]): T => list[Math.floor(r() * list.length)]!

const SENDERS = [ALICE, BOB, ALICE, BOB, SAM, '']
const JUNK = [
  undefined,
  null,
  '',
  -1,
  100,
  1e308,
  Number.MAX_SAFE_INTEGER,
  2.5,
  '7',
  'x',
  true,
  {},
  [],
  [3],
  { cell: 1 },
]

/** Builds a sequence the way a room could hold it: events appended with their own ids and times. */
function sequencer(r: Rand, disorder = 0.1) {
  const actions: GameAction[] = []
  let clock = 1000
  let n = 0
  const push = (sender: string, k: string, fields: Record<string, unknown> = {}) => {
    const roll = r()
    // Mostly later than the last event, sometimes equal, sometimes far back.
    clock +=
      roll < disorder ? 0 : roll < 2 * disorder ? -Math.floor(r() * 5000) : Math.floor(r() * 50)
    actions.push({
      id: `$e${(n++).toString(36)}`,
      sender,
      ts: clock,
      k,
      startId: START_ID,
      ...fields,
    })
  }
  const duplicate = () => {
    // The same event seen twice (timeline and history fetch).
    if (actions.length) actions.push({ ...pick(r, actions) })
  }
  return { actions, push, duplicate }
}

function junkAction(r: Rand, s: ReturnType<typeof sequencer>) {
  const ids = s.actions.map((a) => a.id)
  s.push(
    pick(r, SENDERS),
    pick(r, [
      'accept',
      'decline',
      'resign',
      'commit',
      'shot',
      'shot_result',
      'reveal',
      'move',
      'SHOT',
      '',
    ]),
    {
      cell: pick(r, JUNK),
      hash: pick(r, JUNK),
      shotId: r() < 0.5 && ids.length ? pick(r, ids) : pick(r, JUNK),
      result: pick(r, ['miss', 'hit', 'sunk', 'MISS', ...JUNK]),
      fleetSunk: pick(r, [true, false, 'true', 1, undefined]),
      sunkCells: pick(r, [[1, 2], ['a'], [500, -3], null, 'cells']),
      layout: pick(r, [randomLayout(r), { ships: 'no' }, null, undefined, 5]),
      salt: pick(r, JUNK),
      from: pick(r, ['e2', 'e7', 'z9', '', ...JUNK]),
      to: pick(r, ['e4', 'e5', 'a8', '', ...JUNK]),
      promotion: pick(r, ['q', 'n', 'x', 'Q', '', ...JUNK]),
    },
  )
}

function battleshipSequence(seed: number): GameAction[] {
  const r = seeded(seed)
  const start = startOf('battleship')
  const s = sequencer(r)
  const length = Math.floor(r() * 90)
  for (let i = 0; i < length; i++) {
    const roll = r()
    if (roll < 0.05) s.duplicate()
    else if (roll < 0.3) junkAction(r, s)
    else {
      // Plausible play for the state so far, so deep states are reached too.
      const state = foldBattleship(start, s.actions)
      const target = (shooter: string) => (shooter === ALICE ? BOB : ALICE)
      if (state.phase === 'invite') s.push(BOB, r() < 0.9 ? 'accept' : 'decline')
      else if (state.phase === 'setup') {
        s.push(ALICE in state.committed ? BOB : ALICE, r() < 0.05 ? 'resign' : 'commit', {
          hash: 'h',
        })
      } else if (state.phase === 'playing' && state.pendingShot) {
        const p = state.pendingShot
        const result = pick(r, ['miss', 'hit', 'sunk'] as const)
        s.push(target(p.shooter), 'shot_result', {
          shotId: p.id,
          cell: p.cell,
          result,
          ...(result === 'sunk' ? { sunkCells: [p.cell], fleetSunk: r() < 0.1 } : {}),
        })
      } else if (state.phase === 'playing') {
        s.push(state.turnUser!, 'shot', { cell: Math.floor(r() * 100) })
      } else s.push(pick(r, SENDERS), 'reveal', { layout: randomLayout(r), salt: 's' })
    }
  }
  return s.actions
}

// Plausible chess comes from one legal game replayed move by move (generating
// legal moves on the fly would cost more than the folds being tested).
const SCRIPT = (
  'g2g3 g7g6 a2a4 a7a5 b2b4 a5b4 f2f4 a8a4 a1a4 b7b6 a4b4 f8h6 b4b6 c7b6 f4f5 h6d2 e1d2 g6f5 ' +
  'd2d3 c8a6 d3e3 a6e2 g1e2 b8c6 d1d7 e8d7 g3g4 f5g4 e2d4 c6d4 e3d4 b6b5 f1b5 d7c7 d4e3 g8h6 ' +
  'b1d2 d8d2 e3d2 h6f5 h1d1 c7d6 d1e1 h8b8 e1e7 b8b5 e7f7 f5d4 f7h7 d4c2 d2c2 b5b8 h7h5 d6c7 ' +
  'h5h4 c7c6 h4g4 b8c8 g4g2 c8h8 g2g5 h8h2 c1d2 h2d2 c2d2 c6d6 g5b5 d6e6 b5d5 e6d5'
).split(' ')

function chessSequence(seed: number): { start: GameStart; actions: GameAction[] } {
  const r = seeded(seed)
  const start = startOf('chess', { challengerColor: r() < 0.5 ? 'white' : 'black' })
  const white = start.challengerColor === 'white' ? ALICE : BOB
  const black = white === ALICE ? BOB : ALICE
  // Fewer events out of order than in battleship: a chess move out of place
  // is simply illegal, and the generator must still reach real games.
  const s = sequencer(r, 0.02)
  const length = Math.floor(r() * 50)
  let ply = 0
  if (r() < 0.9) s.push(BOB, r() < 0.9 ? 'accept' : 'decline')
  for (let i = 0; i < length; i++) {
    const roll = r()
    if (roll < 0.05) s.duplicate()
    else if (roll < 0.35) junkAction(r, s)
    else if (roll < 0.36) s.push(pick(r, [ALICE, BOB, SAM]), 'resign')
    else if (ply < SCRIPT.length) {
      const uci = SCRIPT[ply]!
      s.push(ply++ % 2 ? black : white, 'move', { from: uci.slice(0, 2), to: uci.slice(2, 4) })
    }
  }
  return { start, actions: s.actions }
}

function shuffled<T>(list: readonly T[], r: Rand): T[] {
  const copy = [...list]
  for (let i = copy.length - 1; i > 0; i--) {
    const j = Math.floor(r() * (i + 1))
    ;[copy[i], copy[j]] = [copy[j]!, copy[i]!]
  }
  return copy
}

const withoutReveals = ({ reveals: _, ...rest }: BattleshipState) => rest

// Plain checks: hundreds of thousands of states are looked at, and the
// matcher machinery would cost more than the folds. A failure names the seed.
function ensure(condition: boolean, what: string, seed: number): void {
  if (!condition) throw new Error(`seed ${seed}: ${what}`)
}

function same<T>(actual: T, expected: T, what: string, seed: number): void {
  if (!isDeepStrictEqual(actual, expected)) {
    expect(actual, `seed ${seed}: ${what}`).toEqual(expected)
  }
}

function checkBattleship(state: BattleshipState, seed: number) {
  const players = [ALICE, BOB]
  ensure(state.turnUser === null || players.includes(state.turnUser), 'turn is a player', seed)
  let unanswered: string[] = []
  for (const p of players) {
    const shots = state.shotsBy[p]!
    for (const shot of shots) {
      ensure(
        Number.isInteger(shot.cell) && shot.cell >= 0 && shot.cell <= 99,
        'cell on board',
        seed,
      )
      if (!shot.result) unanswered = [...unanswered, shot.id]
    }
    ensure(new Set(shots.map((x) => x.cell)).size === shots.length, 'no cell fired twice', seed)
    ensure(state.shipsSunkOf[p]! <= BS_FLEET.length, 'at most five ships sunk', seed)
  }
  ensure(unanswered.length <= 1, 'at most one shot pending', seed)
  ensure((state.pendingShot?.id ?? null) === (unanswered[0] ?? null), 'pending shot known', seed)
  const over = state.phase === 'done' || state.phase === 'declined'
  ensure(!!state.result === over, 'result exactly when over', seed)
}

function checkChess(state: ChessState, seed: number) {
  const toMove = state.turn === 'w' ? state.white : state.black
  ensure(state.turnUser === (state.phase === 'playing' ? toMove : null), 'turn user', seed)
  const over = state.phase === 'done' || state.phase === 'declined'
  ensure(!!state.result === over, 'result exactly when over', seed)
}

describe('folds under hostile input', () => {
  it(`battleship: ${BATTLESHIP_RUNS} sequences`, { timeout: 60_000 }, () => {
    const start = startOf('battleship')
    let finished = 0
    for (let seed = 1; seed <= BATTLESHIP_RUNS; seed++) {
      const actions = battleshipSequence(seed)
      const state = foldBattleship(start, actions)
      checkBattleship(state, seed)
      same(foldBattleship(start, shuffled(actions, seeded(-seed))), state, 'any order', seed)

      // Once a prefix of the agreed order has ended the game, only reveals change it.
      const ordered = orderActions(actions)
      let ended: ReturnType<typeof withoutReveals> | null = null
      for (let i = 1; i <= ordered.length; i++) {
        const prefix = foldBattleship(start, ordered.slice(0, i))
        checkBattleship(prefix, seed)
        if (ended) same(withoutReveals(prefix), ended, 'finished game unchanged', seed)
        else if (prefix.result) ended = withoutReveals(prefix)
      }
      if (ended) finished++
    }
    // The generator must reach the ends of games, or the last check proves nothing.
    expect(finished).toBeGreaterThan(BATTLESHIP_RUNS / 4)
  })

  it(`chess: ${CHESS_RUNS} sequences`, { timeout: 60_000 }, () => {
    let settled = 0
    let played = 0
    for (let seed = 1; seed <= CHESS_RUNS; seed++) {
      const { start, actions } = chessSequence(seed)
      const state = foldChess(start, actions)
      checkChess(state, seed)
      ensure(new Chess(state.fen).fen() === state.fen, 'a readable position', seed)
      same(foldChess(start, shuffled(actions, seeded(-seed))), state, 'any order', seed)
      if (state.moves.length >= 10) played++

      // A decline or a resignation is final. (A mate or draw is judged on the
      // final position only, so later actions may still be applied after one.)
      const ordered = orderActions(actions)
      const cut = Math.floor(seeded(seed * 7)() * (ordered.length + 1))
      const early = foldChess(start, ordered.slice(0, cut))
      checkChess(early, seed)
      if (early.result?.how === 'resign' || early.result?.how === 'declined') {
        settled++
        same(state, early, 'finished game unchanged', seed)
      }
    }
    expect(settled).toBeGreaterThan(CHESS_RUNS / 10)
    expect(played).toBeGreaterThan(CHESS_RUNS / 10)
  })
})
