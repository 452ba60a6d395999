// Battleship without a referee. Each player keeps their fleet on their own
// device and publishes only a hash of it; shots are answered by the target's
// client from the hidden board, and at the end both boards are revealed and
// checked against the hash and against every answer given. Lying is not
// prevented, only exposed.
import {
  orderActions,
  otherPlayer,
  playersOf,
  type GameAction,
  type GameResult,
  type GameStart,
} from './types'

export const BS_SIZE = 10
export const BS_FLEET: readonly number[] = [5, 4, 3, 3, 2]
export const BS_TOTAL_CELLS = 17

const CELLS = BS_SIZE * BS_SIZE

export interface Ship {
  cells: number[]
}

export interface FleetLayout {
  ships: Ship[]
}

export type ShotOutcome = 'miss' | 'hit' | 'sunk'

export interface ShotRecord {
  id: string
  cell: number
  result?: ShotOutcome
  sunkCells?: number[]
}

export interface PendingShot {
  id: string
  cell: number
  shooter: string
}

export type ShotResolution =
  { result: 'miss' | 'hit' } | { result: 'sunk'; sunkCells: number[]; fleetSunk: boolean }

export type ShotAnswer = { shotId: string; cell: number } & ShotResolution

export interface Reveal {
  layout: unknown
  salt: string
}

export interface BattleshipState {
  phase: 'invite' | 'setup' | 'playing' | 'done' | 'declined'
  players: [string, string]
  committed: Record<string, string>
  turnUser: string | null
  shotsBy: Record<string, ShotRecord[]>
  pendingShot: PendingShot | null
  shipsSunkOf: Record<string, number>
  reveals: Record<string, Reveal>
  result?: GameResult
}

export type RevealVerdict = 'ok' | 'bad-hash' | 'bad-results'

/** The board and salt a player keeps on the device that placed the fleet. */
export interface SavedLayout {
  roomId: string
  layout: FleetLayout
  salt: string
}

const isCell = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < CELLS

/** Five straight ships of the fleet's lengths, on the board, not overlapping. */
export function validLayout(layout: unknown): layout is FleetLayout {
  const ships = (layout as Partial<FleetLayout> | null | undefined)?.ships
  if (!Array.isArray(ships) || ships.length !== BS_FLEET.length) return false
  if (!ships.every((ship) => Array.isArray((ship as Partial<Ship> | null)?.cells))) return false
  const lengths = ships.map((ship: Ship) => ship.cells.length).sort((a, b) => b - a)
  if (lengths.some((length, i) => length !== BS_FLEET[i])) return false
  const used = new Set<number>()
  for (const ship of ships as Ship[]) {
    if (!ship.cells.every(isCell)) return false
    const cells = [...ship.cells].sort((a, b) => a - b)
    const first = cells[0]!
    const row = Math.floor(first / BS_SIZE)
    const horizontal = cells.every((cell) => Math.floor(cell / BS_SIZE) === row)
    for (let i = 0; i < cells.length; i++) {
      const cell = cells[i]!
      if (used.has(cell)) return false
      used.add(cell)
      if (i === 0) continue
      if (cell - cells[i - 1]! !== (horizontal ? 1 : BS_SIZE)) return false
      if (!horizontal && cell % BS_SIZE !== first % BS_SIZE) return false
    }
  }
  return true
}

/**
 * A fleet placed at random. The three draws of each attempt are made in a
 * fixed order, so a seeded source always gives the same fleet.
 */
export function randomLayout(random: () => number = Math.random): FleetLayout {
  const used = new Set<number>()
  const ships: Ship[] = []
  for (const length of BS_FLEET) {
    for (;;) {
      const horizontal = random() < 0.5
      const row = Math.floor(random() * (horizontal ? BS_SIZE : BS_SIZE - length + 1))
      const col = Math.floor(random() * (horizontal ? BS_SIZE - length + 1 : BS_SIZE))
      const cells = Array.from(
        { length },
        (_, h) => (row + (horizontal ? 0 : h)) * BS_SIZE + col + (horizontal ? h : 0),
      )
      if (cells.some((cell) => used.has(cell))) continue
      for (const cell of cells) used.add(cell)
      ships.push({ cells })
      break
    }
  }
  return { ships }
}

export function layoutCells(layout: FleetLayout): Set<number> {
  return new Set(layout.ships.flatMap((ship) => ship.cells))
}

/** One text per fleet, whatever order its ships and cells were listed in: what the hash covers. */
export function canonicalLayout(layout: FleetLayout): string {
  const ships = layout.ships
    .map((ship) => [...ship.cells].sort((a, b) => a - b))
    .sort((a, b) => (a[0] ?? 0) - (b[0] ?? 0))
  return JSON.stringify(ships)
}

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')
}

/** 128 random bits, so the hash of a fleet cannot be matched by trying fleets. */
export function newSalt(): string {
  return hex(globalThis.crypto.getRandomValues(new Uint8Array(16)))
}

export async function commitHash(layout: FleetLayout, salt: string): Promise<string> {
  const data = new TextEncoder().encode(`${canonicalLayout(layout)}:${salt}`)
  return hex(new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', data)))
}

export function resolveShot(
  layout: FleetLayout,
  cell: number,
  earlier: Iterable<number>,
): ShotResolution {
  const hits = new Set(earlier)
  hits.add(cell)
  const ship = layout.ships.find((s) => s.cells.includes(cell))
  if (!ship) return { result: 'miss' }
  if (!ship.cells.every((c) => hits.has(c))) return { result: 'hit' }
  return {
    result: 'sunk',
    sunkCells: [...ship.cells].sort((a, b) => a - b),
    fleetSunk: layout.ships.every((s) => s.cells.every((c) => hits.has(c))),
  }
}

const OUTCOMES = new Set<unknown>(['miss', 'hit', 'sunk'])

/** The game as the ordered actions make it; actions a row does not accept change nothing. */
export function foldBattleship(start: GameStart, actions: readonly GameAction[]): BattleshipState {
  const players = playersOf(start)
  const [challenger, opponent] = players
  const isPlayer = (user: string) => user === challenger || user === opponent
  const state: BattleshipState = {
    phase: 'invite',
    players,
    committed: {},
    turnUser: null,
    shotsBy: { [challenger]: [], [opponent]: [] },
    pendingShot: null,
    shipsSunkOf: { [challenger]: 0, [opponent]: 0 },
    reveals: {},
  }

  for (const a of orderActions(actions)) {
    if (a.k === 'reveal') {
      // Reveals count after the end too: that is when they are sent.
      const fresh = isPlayer(a.sender) && !state.reveals[a.sender]
      if (fresh && a.layout != null && typeof a.salt === 'string') {
        state.reveals[a.sender] = { layout: a.layout, salt: a.salt }
      }
      continue
    }
    if (state.phase === 'declined' || state.result) continue
    switch (a.k) {
      case 'accept':
        if (state.phase === 'invite' && a.sender === opponent) state.phase = 'setup'
        break
      case 'decline':
        if (state.phase === 'invite' && a.sender === opponent) {
          state.phase = 'declined'
          state.result = { how: 'declined' }
        }
        break
      case 'resign':
        if ((state.phase === 'setup' || state.phase === 'playing') && isPlayer(a.sender)) {
          state.phase = 'done'
          state.result = { winner: otherPlayer(start, a.sender), how: 'resign' }
        }
        break
      case 'commit':
        if (state.phase !== 'setup' || !isPlayer(a.sender)) break
        if (a.sender in state.committed || typeof a.hash !== 'string') break
        state.committed[a.sender] = a.hash
        if (challenger in state.committed && opponent in state.committed) {
          state.phase = 'playing'
          state.turnUser = challenger
        }
        break
      case 'shot': {
        if (state.phase !== 'playing' || state.pendingShot || a.sender !== state.turnUser) break
        const cell = Number(a.cell)
        const shots = state.shotsBy[a.sender]!
        if (!isCell(cell) || shots.some((s) => s.cell === cell)) break
        shots.push({ id: a.id, cell })
        state.pendingShot = { id: a.id, cell, shooter: a.sender }
        break
      }
      case 'shot_result': {
        const pending = state.pendingShot
        if (!pending || a.shotId !== pending.id) break
        if (a.sender !== otherPlayer(start, pending.shooter) || !OUTCOMES.has(a.result)) break
        const shot = state.shotsBy[pending.shooter]!.find((s) => s.id === pending.id)!
        shot.result = a.result as ShotOutcome
        let fleetGone = false
        if (a.result === 'sunk') {
          // Only cells of the board: the screens paint these, and anything else is noise.
          if (Array.isArray(a.sunkCells)) shot.sunkCells = a.sunkCells.filter(isCell)
          const sunk = ++state.shipsSunkOf[a.sender]!
          // Five ships reported sunk is a lost fleet, whatever the answer's flag
          // says: a target cannot keep a game going by leaving the flag out.
          fleetGone = a.fleetSunk === true || sunk >= BS_FLEET.length
        }
        state.pendingShot = null
        if (fleetGone) {
          state.phase = 'done'
          state.result = { winner: pending.shooter, how: 'sunk' }
        } else {
          state.turnUser = a.sender
        }
        break
      }
    }
  }
  return state
}

/**
 * Checks a revealed board against the player's commitment and against every
 * answer they gave to my shots. The result of the game is never changed by it.
 */
export async function verifyReveal(
  commitment: string,
  reveal: Reveal,
  shots: readonly ShotRecord[],
): Promise<RevealVerdict> {
  const layout = reveal.layout
  if (!validLayout(layout)) return 'bad-hash'
  if ((await commitHash(layout, reveal.salt)) !== commitment) return 'bad-hash'
  const earlier: number[] = []
  for (const shot of shots) {
    if (shot.result && resolveShot(layout, shot.cell, earlier).result !== shot.result) {
      return 'bad-results'
    }
    earlier.push(shot.cell)
  }
  return 'ok'
}

/** What the user's board says about the shot that waits for the user's answer. */
export function pendingAnswerFor(
  state: BattleshipState,
  user: string,
  layout: FleetLayout,
): ShotAnswer | null {
  const pending = state.pendingShot
  if (!pending || user === pending.shooter || !state.players.includes(user)) return null
  const earlier = (state.shotsBy[pending.shooter] ?? [])
    .filter((shot) => shot.id !== pending.id)
    .map((shot) => shot.cell)
  return { shotId: pending.id, cell: pending.cell, ...resolveShot(layout, pending.cell, earlier) }
}
