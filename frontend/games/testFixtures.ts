// Small factories shared by the game rule tests.
import type { FleetLayout } from './battleship'
import type { GameAction, GameKind, GameStart } from './types'

export const ALICE = '@alice:hs.test'
export const BOB = '@bob:hs.test'
export const SAM = '@sam:hs.test'
export const START_ID = '$start'

export function startOf(kind: GameKind, extra: Partial<GameStart> = {}): GameStart {
  return {
    id: START_ID,
    kind,
    challenger: ALICE,
    opponent: BOB,
    challengerColor: 'white',
    ...extra,
  }
}

/** Hands out actions in the order they are made: each gets a later timestamp. */
export function actionMaker() {
  let seq = 0
  return (sender: string, k: string, fields: Record<string, unknown> = {}): GameAction => {
    seq++
    return {
      id: `$a${String(seq).padStart(5, '0')}`,
      sender,
      ts: 1000 + seq * 10,
      k,
      startId: START_ID,
      ...fields,
    }
  }
}

export const fleet = (...ships: number[][]): FleetLayout => ({
  ships: ships.map((cells) => ({ cells })),
})

/** The fleet of the canonical-form example: 2–6, 18/28, 30/40/50/60, 77–79, 91–93. */
export const EXAMPLE_FLEET = fleet(
  [2, 3, 4, 5, 6],
  [18, 28],
  [30, 40, 50, 60],
  [77, 78, 79],
  [91, 92, 93],
)

/** A seeded uniform source over [0, 1) (mulberry32). */
export function seeded(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
