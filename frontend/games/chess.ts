// Chess over room events: the rules of chess come from chess.js; this module
// decides who plays which colour, which actions count, and how the game ends.
import { Chess, type Color, type PieceSymbol, type Square } from 'chess.js'
import { orderActions, type GameAction, type GameResult, type GameStart } from './types'

export type ChessColor = Color

export interface ChessPiece {
  square: Square
  type: PieceSymbol
  color: ChessColor
}

export interface ChessState {
  phase: 'invite' | 'playing' | 'done' | 'declined'
  white: string
  black: string
  turnUser: string | null
  turn: ChessColor
  fen: string
  /** Rank 8 first, each rank from file a to file h. */
  board: (ChessPiece | null)[][]
  check: boolean
  moves: string[]
  lastMove?: { from: string; to: string }
  captured: { w: PieceSymbol[]; b: PieceSymbol[] }
  result?: GameResult
}

function challengerIsWhite(start: GameStart): boolean {
  return start.challengerColor !== 'black'
}

export function chessColorOf(
  start: GameStart,
  userId: string | null | undefined,
): ChessColor | null {
  if (!userId || (userId !== start.challenger && userId !== start.opponent)) return null
  return (userId === start.challenger) === challengerIsWhite(start) ? 'w' : 'b'
}

/**
 * Replays the ordered actions from the starting position. The end of the game
 * is judged once, on the final position, so every client that has the same
 * actions reaches the same verdict.
 */
export function foldChess(start: GameStart, actions: readonly GameAction[]): ChessState {
  const whiteIsChallenger = challengerIsWhite(start)
  const white = whiteIsChallenger ? start.challenger : start.opponent
  const black = whiteIsChallenger ? start.opponent : start.challenger
  const playerOf = (color: ChessColor) => (color === 'w' ? white : black)
  const game = new Chess()
  const state: ChessState = {
    phase: 'invite',
    white,
    black,
    turnUser: null,
    turn: 'w',
    fen: '',
    board: [],
    check: false,
    moves: [],
    captured: { w: [], b: [] },
  }

  for (const a of orderActions(actions)) {
    if (state.phase === 'declined' || state.result) break
    if (a.k === 'accept' || a.k === 'decline') {
      if (state.phase !== 'invite' || a.sender !== start.opponent) continue
      if (a.k === 'accept') state.phase = 'playing'
      else {
        state.phase = 'declined'
        state.result = { how: 'declined' }
      }
    } else if (a.k === 'resign') {
      if (state.phase !== 'playing' || (a.sender !== white && a.sender !== black)) continue
      state.phase = 'done'
      state.result = { winner: a.sender === white ? black : white, how: 'resign' }
    } else if (a.k === 'move') {
      if (state.phase !== 'playing' || a.sender !== playerOf(game.turn())) continue
      const promotion =
        a.promotion !== undefined && a.promotion !== null && String(a.promotion) !== ''
          ? String(a.promotion)
          : undefined
      try {
        const move = game.move({ from: String(a.from), to: String(a.to), promotion })
        state.moves.push(move.san)
        state.lastMove = { from: move.from, to: move.to }
        if (move.captured) state.captured[move.color === 'w' ? 'b' : 'w'].push(move.captured)
      } catch {
        // Illegal or malformed: the position stays as it was.
      }
    }
  }

  state.fen = game.fen()
  state.board = game.board() as (ChessPiece | null)[][]
  state.turn = game.turn()
  state.check = game.isCheck()
  if (state.phase === 'playing') {
    if (game.isCheckmate()) {
      state.phase = 'done'
      state.result = { winner: playerOf(game.turn() === 'w' ? 'b' : 'w'), how: 'checkmate' }
    } else if (game.isStalemate()) {
      state.phase = 'done'
      state.result = { how: 'stalemate' }
    } else if (game.isDraw()) {
      state.phase = 'done'
      state.result = { how: 'draw' }
    } else {
      state.turnUser = playerOf(game.turn())
    }
  }
  return state
}

function movesFrom(fen: string, square: string) {
  try {
    return new Chess(fen).moves({ square: square as Square, verbose: true })
  } catch {
    return []
  }
}

/** Where the piece on `square` may go; one entry per promotion piece on the last rank. */
export function legalDests(fen: string, square: string): string[] {
  return movesFrom(fen, square).map((move) => move.to)
}

export function isPromotion(fen: string, from: string, to: string): boolean {
  return movesFrom(fen, from).some((move) => move.to === to && !!move.promotion)
}
