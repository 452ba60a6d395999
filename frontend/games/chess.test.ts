import { describe, expect, it } from 'vitest'
import { chessColorOf, foldChess, isPromotion, legalDests } from './chess'
import { ALICE, BOB, SAM, actionMaker, startOf } from './testFixtures'
import type { GameAction } from './types'

type Act = ReturnType<typeof actionMaker>

/** Alice (white unless told) and Bob play the moves given as "e2e4" or "a7a8q". */
function game(moves: string[], opts: { black?: boolean; accept?: boolean } = {}) {
  const act = actionMaker()
  const start = startOf('chess', opts.black ? { challengerColor: 'black' } : {})
  const white = opts.black ? BOB : ALICE
  const black = opts.black ? ALICE : BOB
  const actions: GameAction[] = opts.accept === false ? [] : [act(BOB, 'accept')]
  moves.forEach((m, i) => {
    const promotion = m.slice(4) || undefined
    actions.push(
      act(i % 2 ? black : white, 'move', { from: m.slice(0, 2), to: m.slice(2, 4), promotion }),
    )
  })
  return { act, start, actions, fold: () => foldChess(start, actions) }
}

const FOOLS_MATE = ['f2f3', 'e7e5', 'g2g4', 'd8h4']

describe('chessColorOf', () => {
  it.each<[string, 'white' | 'black' | undefined, string, string | null]>([
    ['challenger, white', 'white', ALICE, 'w'],
    ['opponent of a white challenger', 'white', BOB, 'b'],
    ['challenger, black', 'black', ALICE, 'b'],
    ['opponent of a black challenger', 'black', BOB, 'w'],
    ['a spectator', 'white', SAM, null],
    ['nobody', 'white', '', null],
  ])('%s', (_, challengerColor, user, color) => {
    expect(chessColorOf(startOf('chess', challengerColor ? { challengerColor } : {}), user)).toBe(
      color,
    )
  })
})

describe('foldChess: answers and resignation', () => {
  it.each<[string, (act: Act) => GameAction[], string, unknown]>([
    ['no answer', () => [], 'invite', undefined],
    ['accepted', (act) => [act(BOB, 'accept')], 'playing', undefined],
    ['declined', (act) => [act(BOB, 'decline')], 'declined', { how: 'declined' }],
    ['accepted by the challenger', (act) => [act(ALICE, 'accept')], 'invite', undefined],
    [
      'declined after accepting',
      (act) => [act(BOB, 'accept'), act(BOB, 'decline')],
      'playing',
      undefined,
    ],
    [
      'accepted after declining',
      (act) => [act(BOB, 'decline'), act(BOB, 'accept')],
      'declined',
      { how: 'declined' },
    ],
    [
      'resigned by black',
      (act) => [act(BOB, 'accept'), act(BOB, 'resign')],
      'done',
      { winner: ALICE, how: 'resign' },
    ],
    [
      'resigned by a spectator',
      (act) => [act(BOB, 'accept'), act(SAM, 'resign')],
      'playing',
      undefined,
    ],
    ['resigned before accepting', (act) => [act(ALICE, 'resign')], 'invite', undefined],
  ])('%s', (_, make, phase, result) => {
    const state = foldChess(startOf('chess'), make(actionMaker()))
    expect(state.phase).toBe(phase)
    expect(state.result).toEqual(result)
    expect(state.turnUser).toBe(phase === 'playing' ? ALICE : null)
  })

  it('looks at nothing after a decline', () => {
    const act = actionMaker()
    const state = foldChess(startOf('chess'), [
      act(BOB, 'decline'),
      act(BOB, 'accept'),
      act(ALICE, 'move', { from: 'e2', to: 'e4' }),
    ])
    expect(state.moves).toEqual([])
  })
})

describe('foldChess: moves', () => {
  it('lets white move first: with a black challenger that is the opponent', () => {
    const wrongSide = game([], { black: true })
    wrongSide.actions.push(wrongSide.act(ALICE, 'move', { from: 'e2', to: 'e4' }))
    expect(wrongSide.fold().moves).toEqual([])

    const { fold } = game(['e2e4'], { black: true })
    const state = fold()
    expect(state.white).toBe(BOB)
    expect(state.moves).toEqual(['e4'])
    expect(state.turnUser).toBe(ALICE)
    expect(state.turn).toBe('b')
    expect(state.lastMove).toEqual({ from: 'e2', to: 'e4' })
  })

  it.each<[string, (act: Act) => GameAction[], string[]]>([
    ['a move before acceptance', (act) => [act(ALICE, 'move', { from: 'e2', to: 'e4' })], []],
    [
      'a second move in a row',
      (act) => [
        act(BOB, 'accept'),
        act(ALICE, 'move', { from: 'e2', to: 'e4' }),
        act(ALICE, 'move', { from: 'd2', to: 'd4' }),
      ],
      ['e4'],
    ],
    [
      'a move by a spectator',
      (act) => [act(BOB, 'accept'), act(SAM, 'move', { from: 'e2', to: 'e4' })],
      [],
    ],
    [
      'an illegal move',
      (act) => [act(BOB, 'accept'), act(ALICE, 'move', { from: 'e2', to: 'e5' })],
      [],
    ],
    ['a move without squares', (act) => [act(BOB, 'accept'), act(ALICE, 'move', {})], []],
    [
      'a promotion on an ordinary move',
      (act) => [act(BOB, 'accept'), act(ALICE, 'move', { from: 'e2', to: 'e4', promotion: 'q' })],
      ['e4'],
    ],
  ])('%s', (_, make, moves) => {
    expect(foldChess(startOf('chess'), make(actionMaker())).moves).toEqual(moves)
  })

  // White's a-pawn walks up by capturing on b7, then can promote on a8 or b8.
  const toSeventh = ['a2a4', 'h7h6', 'a4a5', 'h6h5', 'a5a6', 'h5h4', 'a6b7', 'h4h3']
  it.each<[string, string, string | null, string]>([
    ['without a piece it is ignored', 'b7a8', null, 'w'],
    ['to a knight', 'b7a8n', 'bxa8=N', 'b'],
    ['to a queen', 'b7a8q', 'bxa8=Q', 'b'],
    ['to something that is no piece it is ignored', 'b7a8x', null, 'w'],
  ])('a pawn reaching the last rank %s', (_, move, san, turn) => {
    const state = game([...toSeventh, move]).fold()
    expect(state.moves.at(-1)).toBe(san ?? 'h3')
    expect(state.turn).toBe(turn)
    if (san) expect(state.board[0]![0]).toEqual({ square: 'a8', type: move[4], color: 'w' })
  })

  it('lists captures by the colour of the piece taken, en passant as a pawn', () => {
    const state = game(['e2e4', 'a7a6', 'e4e5', 'd7d5', 'e5d6', 'c7d6', 'f1a6', 'b7a6']).fold()
    expect(state.captured).toEqual({ w: ['p', 'b'], b: ['p', 'p'] })
    expect(state.moves).toContain('exd6')
  })
})

describe('foldChess: the end of the game', () => {
  it('ends fool’s mate with black winning and nobody to move', () => {
    const state = game(FOOLS_MATE).fold()
    expect(state.phase).toBe('done')
    expect(state.result).toEqual({ winner: BOB, how: 'checkmate' })
    expect(state.turnUser).toBeNull()
    expect(state.check).toBe(true)
  })

  it('counts a resignation that comes after the mating move', () => {
    const g = game(FOOLS_MATE)
    g.actions.push(g.act(BOB, 'resign'))
    expect(g.fold().result).toEqual({ winner: ALICE, how: 'resign' })
  })

  it.each<[string, string[], string]>([
    [
      'king against king after a capture',
      // A random game that captures whenever it can, ending with the last capture.
      (
        'g2g3 g7g6 a2a4 a7a5 b2b4 a5b4 f2f4 a8a4 a1a4 b7b6 a4b4 f8h6 b4b6 c7b6 f4f5 h6d2 e1d2 g6f5 ' +
        'd2d3 c8a6 d3e3 a6e2 g1e2 b8c6 d1d7 e8d7 g3g4 f5g4 e2d4 c6d4 e3d4 b6b5 f1b5 d7c7 d4e3 g8h6 ' +
        'b1d2 d8d2 e3d2 h6f5 h1d1 c7d6 d1e1 h8b8 e1e7 b8b5 e7f7 f5d4 f7h7 d4c2 d2c2 b5b8 h7h5 d6c7 ' +
        'h5h4 c7c6 h4g4 b8c8 g4g2 c8h8 g2g5 h8h2 c1d2 h2d2 c2d2 c6d6 g5b5 d6e6 b5d5 e6d5'
      ).split(' '),
      'draw',
    ],
    ['three repetitions', ['g1f3', 'g8f6', 'f3g1', 'f6g8', 'g1f3', 'g8f6', 'f3g1', 'f6g8'], 'draw'],
    [
      'stalemate',
      // Sam Loyd's ten-move stalemate.
      [
        'e2e3',
        'a7a5',
        'd1h5',
        'a8a6',
        'h5a5',
        'h7h5',
        'h2h4',
        'a6h6',
        'a5c7',
        'f7f6',
        'c7d7',
        'e8f7',
        'd7b7',
        'd8d3',
        'b7b8',
        'd3h7',
        'b8c8',
        'f7g6',
        'c8e6',
      ],
      'stalemate',
    ],
  ])('%s', (_, moves, how) => {
    const state = game(moves).fold()
    expect(state.phase).toBe('done')
    expect(state.result).toEqual({ how })
    expect(state.turnUser).toBeNull()
  })
})

describe('legalDests and isPromotion', () => {
  const promotionFen = '7k/P7/8/8/8/8/8/K7 w - - 0 1'
  it.each<[string, string, string, string[]]>([
    ['an empty square', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1', 'e4', []],
    [
      'a piece of the side not to move',
      'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
      'e7',
      [],
    ],
    [
      'a pawn at the start',
      'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
      'e2',
      ['e3', 'e4'],
    ],
    ['a pawn on the seventh rank', promotionFen, 'a7', ['a8', 'a8', 'a8', 'a8']],
    ['an invalid position', 'not a position', 'e2', []],
    ['an invalid square', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1', 'z9', []],
  ])('%s', (_, fen, square, dests) => {
    expect(legalDests(fen, square).sort()).toEqual(dests)
  })

  it.each<[string, string, string, string, boolean]>([
    ['a pawn stepping onto the last rank', promotionFen, 'a7', 'a8', true],
    ['a king move', promotionFen, 'a1', 'a2', false],
    ['an illegal move', promotionFen, 'a7', 'b8', false],
    ['an invalid position', 'nonsense', 'a7', 'a8', false],
  ])('%s', (_, fen, from, to, promotion) => {
    expect(isPromotion(fen, from, to)).toBe(promotion)
  })
})
