// What the lists and the game card need to know about a game of either kind,
// always read from the fold: the actions alone say nothing until they are put
// in order and checked (a "decline" after an "accept" is no decline).
import { foldBattleship, type BattleshipState } from './battleship'
import { foldChess, type ChessState } from './chess'
import { isPlayer, type GameAction, type GameStart } from './types'

export type FoldedGame =
  { kind: 'chess'; state: ChessState } | { kind: 'battleship'; state: BattleshipState }

export function foldGame(start: GameStart, actions: readonly GameAction[]): FoldedGame {
  return start.kind === 'chess'
    ? { kind: 'chess', state: foldChess(start, actions) }
    : { kind: 'battleship', state: foldBattleship(start, actions) }
}

/** The opponent's answer to the challenge: null while none counts yet. */
export function challengeAnswer(game: FoldedGame): 'accepted' | 'declined' | null {
  const phase = game.state.phase
  return phase === 'invite' ? null : phase === 'declined' ? 'declined' : 'accepted'
}

/** Whether the game still runs: neither declined nor finished. */
export function isRunning(game: FoldedGame): boolean {
  return game.state.phase !== 'declined' && game.state.phase !== 'done'
}

/** Null for a user who only watches; otherwise whether the user must act now. */
export function myTurnIn(start: GameStart, game: FoldedGame, user: string | null): boolean | null {
  if (!isPlayer(start, user)) return null
  if (game.state.phase === 'invite') return user === start.opponent
  if (game.kind === 'chess') return game.state.turnUser === user
  const s = game.state
  if (s.phase === 'setup') return !(user in s.committed)
  return s.phase === 'playing' && s.turnUser === user && !s.pendingShot
}
