// The records every game shares, and the rules for reading them off the wire.
// Games have no server: each client folds the same events in the same order,
// so everything here is deterministic and trusts nothing in a peer's content.

export type GameKind = 'chess' | 'battleship'
export type ChessColorName = 'white' | 'black'

/** The `msgtype` of the room message that opens a game. */
export const GAME_START_MSGTYPE = 'io.velmo.game.start'
/** The event type of every game action. */
export const GAME_MOVE_TYPE = 'io.velmo.game.move'
/** Global account data listing the games the user takes part in. */
export const GAMES_INDEX_TYPE = 'io.velmo.games'

export interface GameStart {
  /** The start message's event id: the game's identity. */
  id: string
  kind: GameKind
  challenger: string
  opponent: string
  challengerColor: ChessColorName
}

/**
 * One action as the folds read it. The identifying fields come from the event
 * itself; everything else is the sender's content, unchecked: each fold row
 * checks the fields it uses.
 */
export interface GameAction {
  id: string
  sender: string
  ts: number
  k: string
  startId: string
  [field: string]: unknown
}

export interface GameResult {
  how: 'declined' | 'resign' | 'sunk' | 'checkmate' | 'stalemate' | 'draw'
  winner?: string
}

export interface ActiveGame {
  roomId: string
  roomName: string
  start: GameStart
  invite: boolean
  vs: string
  /** Null for someone who watches; otherwise whether the user must act now. */
  myTurn: boolean | null
}

type Content = Record<string, unknown>

function record(value: unknown): Content | null {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Content) : null
}

/** A start message's content as a game, or null when it is an ordinary message. */
export function parseGameStart(id: string, sender: string, content: unknown): GameStart | null {
  const c = record(content)
  if (!c || c.msgtype !== GAME_START_MSGTYPE) return null
  if (c.game !== 'chess' && c.game !== 'battleship') return null
  if (typeof c.opponent !== 'string' || c.opponent === '') return null
  return {
    id,
    kind: c.game,
    challenger: sender,
    opponent: c.opponent,
    challengerColor: record(c.params)?.challengerColor === 'black' ? 'black' : 'white',
  }
}

/** What the event itself says about an action, as opposed to its content. */
export interface ActionEnvelope {
  id: string | undefined
  sender: string | undefined
  ts: number
  content: unknown
  relatesTo: unknown
}

// Read from the event, never from content: a peer must not be able to speak
// as someone else or place its action elsewhere in the order.
// "__proto__" would replace the record's prototype rather than add a field.
const NOT_COPIED = new Set(['id', 'sender', 'ts', 'startId', 'm.relates_to', 'k', '__proto__'])

/** The action an event carries, or null when it carries none. */
export function actionFromEnvelope(envelope: ActionEnvelope): GameAction | null {
  const content = record(envelope.content)
  const relation = record(envelope.relatesTo)
  if (!content || !relation) return null
  if (relation.rel_type !== 'm.reference' || typeof relation.event_id !== 'string') return null
  if (typeof content.k !== 'string') return null
  // A timestamp that is no number would make the order differ between clients.
  const ts = Number.isFinite(envelope.ts) ? envelope.ts : 0
  const action: GameAction = {
    id: envelope.id ?? String(ts),
    sender: envelope.sender ?? '',
    ts,
    k: content.k,
    startId: relation.event_id,
  }
  for (const [key, value] of Object.entries(content)) {
    if (!NOT_COPIED.has(key)) action[key] = value
  }
  return action
}

/**
 * The one order every client agrees on: by timestamp, ties by id, and an
 * action seen twice (timeline and history fetch) counted once.
 */
export function orderActions(actions: readonly GameAction[]): GameAction[] {
  const sorted = [...actions].sort((a, b) =>
    a.ts !== b.ts ? a.ts - b.ts : a.id < b.id ? -1 : a.id > b.id ? 1 : 0,
  )
  const seen = new Set<string>()
  return sorted.filter((action) => {
    if (seen.has(action.id)) return false
    seen.add(action.id)
    return true
  })
}

export function playersOf(start: GameStart): [string, string] {
  return [start.challenger, start.opponent]
}

export function otherPlayer(start: GameStart, user: string): string {
  return user === start.challenger ? start.opponent : start.challenger
}

export function isPlayer(start: GameStart, user: string | null | undefined): user is string {
  return !!user && (user === start.challenger || user === start.opponent)
}
