import { describe, expect, it } from 'vitest'
import { challengeAnswer, foldGame, myTurnIn } from './summary'
import { ALICE, BOB, SAM, actionMaker, startOf } from './testFixtures'
import type { GameAction, GameKind } from './types'

type Act = ReturnType<typeof actionMaker>

describe('challengeAnswer', () => {
  it.each<[string, GameKind, (act: Act) => GameAction[], string | null]>([
    ['nothing yet', 'chess', () => [], null],
    ['an accept', 'battleship', (act) => [act(BOB, 'accept')], 'accepted'],
    ['a decline', 'chess', (act) => [act(BOB, 'decline')], 'declined'],
    [
      'a decline after an accept',
      'chess',
      (act) => [act(BOB, 'accept'), act(BOB, 'decline')],
      'accepted',
    ],
    [
      'an accept after a decline',
      'battleship',
      (act) => [act(BOB, 'decline'), act(BOB, 'accept')],
      'declined',
    ],
    ['an accept by the challenger', 'battleship', (act) => [act(ALICE, 'accept')], null],
  ])('%s', (_, kind, make, answer) => {
    // The actions come unordered from the collection: the answer must not
    // depend on which one happens to be listed first.
    const actions = make(actionMaker())
    expect(challengeAnswer(foldGame(startOf(kind), actions))).toBe(answer)
    expect(challengeAnswer(foldGame(startOf(kind), [...actions].reverse()))).toBe(answer)
  })
})

describe('myTurnIn', () => {
  const bs = (act: Act) => [act(BOB, 'accept')]
  const committed = (act: Act) => [
    ...bs(act),
    act(ALICE, 'commit', { hash: 'a' }),
    act(BOB, 'commit', { hash: 'b' }),
  ]
  it.each<[string, GameKind, (act: Act) => GameAction[], string, boolean | null]>([
    ['chess invite, opponent', 'chess', () => [], BOB, true],
    ['chess invite, challenger', 'chess', () => [], ALICE, false],
    ['chess, white to move', 'chess', (act) => [act(BOB, 'accept')], ALICE, true],
    ['chess, black waiting', 'chess', (act) => [act(BOB, 'accept')], BOB, false],
    ['chess, a spectator', 'chess', (act) => [act(BOB, 'accept')], SAM, null],
    [
      'battleship setup, not committed',
      'battleship',
      (act) => [...bs(act), act(BOB, 'commit', { hash: 'b' })],
      ALICE,
      true,
    ],
    [
      'battleship setup, committed',
      'battleship',
      (act) => [...bs(act), act(BOB, 'commit', { hash: 'b' })],
      BOB,
      false,
    ],
    ['battleship, to fire', 'battleship', committed, ALICE, true],
    [
      'battleship, own shot pending',
      'battleship',
      (act) => [...committed(act), act(ALICE, 'shot', { cell: 1 })],
      ALICE,
      false,
    ],
    ['battleship, the other to fire', 'battleship', committed, BOB, false],
    ['battleship, a spectator', 'battleship', committed, SAM, null],
    [
      'battleship resigned',
      'battleship',
      (act) => [...committed(act), act(BOB, 'resign')],
      ALICE,
      false,
    ],
  ])('%s', (_, kind, make, user, turn) => {
    const start = startOf(kind)
    expect(myTurnIn(start, foldGame(start, make(actionMaker())), user)).toBe(turn)
  })
})
