import { describe, expect, it } from 'vitest'
import {
  BS_FLEET,
  BS_TOTAL_CELLS,
  canonicalLayout,
  commitHash,
  foldBattleship,
  layoutCells,
  newSalt,
  pendingAnswerFor,
  randomLayout,
  resolveShot,
  validLayout,
  verifyReveal,
  type FleetLayout,
  type ShotRecord,
} from './battleship'
import { ALICE, BOB, EXAMPLE_FLEET, SAM, actionMaker, fleet, seeded, startOf } from './testFixtures'
import type { GameAction } from './types'

const start = startOf('battleship')

/** accept, then both commitments: Alice fires first. */
function inPlay(act = actionMaker()) {
  return {
    act,
    actions: [
      act(BOB, 'accept'),
      act(ALICE, 'commit', { hash: 'a'.repeat(64) }),
      act(BOB, 'commit', { hash: 'b'.repeat(64) }),
    ],
  }
}

/** An honest game: shots from alternating players, each answered from the target's board. */
function playHonestly(
  boards: Record<string, FleetLayout>,
  shots: [string, number][],
  act = actionMaker(),
): GameAction[] {
  const { actions } = inPlay(act)
  for (const [shooter, cell] of shots) {
    const shot = act(shooter, 'shot', { cell })
    actions.push(shot)
    const target = shooter === ALICE ? BOB : ALICE
    const answer = pendingAnswerFor(foldBattleship(start, actions), target, boards[target]!)
    if (answer) actions.push(act(target, 'shot_result', { ...answer }))
  }
  return actions
}

describe('validLayout', () => {
  it.each<[string, unknown, boolean]>([
    ['the example fleet', EXAMPLE_FLEET, true],
    [
      'ships listed in another order',
      fleet([91, 92, 93], [18, 28], [2, 3, 4, 5, 6], [77, 78, 79], [30, 40, 50, 60]),
      true,
    ],
    [
      'cells listed backwards',
      fleet([6, 5, 4, 3, 2], [28, 18], [60, 50, 40, 30], [79, 78, 77], [93, 92, 91]),
      true,
    ],
    [
      'touching ships',
      fleet([0, 1, 2, 3, 4], [10, 11, 12, 13], [20, 21, 22], [30, 31, 32], [40, 41]),
      true,
    ],
    [
      'two ships of 4 and none of 5',
      fleet([0, 1, 2, 3], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'a diagonal ship',
      fleet([0, 11, 22, 33, 44], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'a bent ship',
      fleet([2, 3, 4, 14, 24], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'a ship with a gap',
      fleet([2, 3, 4, 5, 7], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'overlapping ships',
      fleet([2, 3, 4, 5, 6], [6, 16], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'a ship wrapping past the right edge',
      fleet([8, 9, 10, 11, 12], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'a ship off the bottom',
      fleet([2, 3, 4, 5, 6], [18, 28], [30, 40, 50, 60], [77, 78, 79], [90, 100, 110]),
      false,
    ],
    [
      'a negative cell',
      fleet([-1, 0, 1, 2, 3], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 93]),
      false,
    ],
    [
      'a fractional cell',
      fleet([2, 3, 4, 5, 6], [18, 28], [30, 40, 50, 60], [77, 78, 79], [91, 92, 92.5]),
      false,
    ],
    [
      'cells given as text',
      fleet([2, 3, 4, 5, 6], [18, 28], [30, 40, 50, 60], [77, 78, 79], ['91', '92', '93'] as never),
      false,
    ],
    ['four ships', fleet([2, 3, 4, 5, 6], [18, 28], [30, 40, 50, 60], [77, 78, 79]), false],
    ['no ships field', {}, false],
    ['a ship without cells', { ships: [{}, {}, {}, {}, {}] }, false],
    ['nothing', null, false],
  ])('%s', (_, layout, valid) => {
    expect(validLayout(layout)).toBe(valid)
  })
})

describe('canonical form and commitment', () => {
  const shuffled = fleet([93, 91, 92], [79, 77, 78], [28, 18], [60, 30, 50, 40], [4, 2, 6, 3, 5])

  it('writes the fleet as sorted compact lists, whatever order it was given in', () => {
    const text = '[[2,3,4,5,6],[18,28],[30,40,50,60],[77,78,79],[91,92,93]]'
    expect(canonicalLayout(EXAMPLE_FLEET)).toBe(text)
    expect(canonicalLayout(shuffled)).toBe(text)
  })

  it('hashes the same fleet to the same 64-hex commitment, and a new salt or fleet to another', async () => {
    const salt = newSalt()
    const hash = await commitHash(EXAMPLE_FLEET, salt)
    expect(hash).toMatch(/^[0-9a-f]{64}$/)
    expect(await commitHash(shuffled, salt)).toBe(hash)
    expect(await commitHash(EXAMPLE_FLEET, newSalt())).not.toBe(hash)
    expect(await commitHash(randomLayout(seeded(1)), salt)).not.toBe(hash)
  })

  it('hashes the canonical text, a colon and the salt as SHA-256', async () => {
    // Another implementation must reach the same commitment from the same text.
    const { createHash } = await import('node:crypto')
    const expected = createHash('sha256')
      .update(`${canonicalLayout(EXAMPLE_FLEET)}:0123456789abcdef0123456789abcdef`)
      .digest('hex')
    expect(await commitHash(EXAMPLE_FLEET, '0123456789abcdef0123456789abcdef')).toBe(expected)
  })

  it('makes 32-hex salts that differ', () => {
    const salts = new Set(Array.from({ length: 50 }, newSalt))
    expect(salts.size).toBe(50)
    for (const salt of salts) expect(salt).toMatch(/^[0-9a-f]{32}$/)
  })
})

describe('randomLayout', () => {
  it('is always a valid fleet, and the same one for the same seed', () => {
    for (let seed = 0; seed < 2000; seed++) {
      const layout = randomLayout(seeded(seed))
      expect(validLayout(layout), `seed ${seed}`).toBe(true)
      expect(layoutCells(layout).size).toBe(BS_TOTAL_CELLS)
      expect(layout.ships.map((s) => s.cells.length)).toEqual(BS_FLEET)
      expect(randomLayout(seeded(seed))).toEqual(layout)
    }
  })

  it('draws direction, row and column in that order for each attempt', () => {
    // Horizontal 5 at row 0 column 0, then a vertical 4 that collides and is drawn again.
    const draws = [0.1, 0, 0, 0.9, 0, 0, 0.1, 0.15, 0, 0.1, 0.25, 0, 0.1, 0.35, 0, 0.1, 0.45, 0]
    const layout = randomLayout(() => draws.shift() ?? 0)
    expect(layout.ships.map((s) => s.cells)).toEqual([
      [0, 1, 2, 3, 4],
      [10, 11, 12, 13],
      [20, 21, 22],
      [30, 31, 32],
      [40, 41],
    ])
  })
})

describe('resolveShot', () => {
  it.each<[string, number, number[], unknown]>([
    ['water', 0, [], { result: 'miss' }],
    ['a ship with cells left', 2, [], { result: 'hit' }],
    [
      'the last cell of a ship',
      28,
      [18],
      { result: 'sunk', sunkCells: [18, 28], fleetSunk: false },
    ],
    [
      'the last cell of the fleet',
      93,
      [2, 3, 4, 5, 6, 18, 28, 30, 40, 50, 60, 77, 78, 79, 91, 92],
      { result: 'sunk', sunkCells: [91, 92, 93], fleetSunk: true },
    ],
  ])('%s', (_, cell, earlier, expected) => {
    expect(resolveShot(EXAMPLE_FLEET, cell, earlier)).toEqual(expected)
  })
})

describe('foldBattleship: phases', () => {
  it.each<[string, (act: ReturnType<typeof actionMaker>) => GameAction[], string, unknown]>([
    ['no answer yet', () => [], 'invite', undefined],
    ['accepted', (act) => [act(BOB, 'accept')], 'setup', undefined],
    ['declined', (act) => [act(BOB, 'decline')], 'declined', { how: 'declined' }],
    ['accepted by the challenger', (act) => [act(ALICE, 'accept')], 'invite', undefined],
    ['declined by a spectator', (act) => [act(SAM, 'decline')], 'invite', undefined],
    [
      'declined after accepting',
      (act) => [act(BOB, 'accept'), act(BOB, 'decline')],
      'setup',
      undefined,
    ],
    [
      'accepted after declining',
      (act) => [act(BOB, 'decline'), act(BOB, 'accept')],
      'declined',
      { how: 'declined' },
    ],
    [
      'resigned during setup',
      (act) => [act(BOB, 'accept'), act(BOB, 'resign')],
      'done',
      { winner: ALICE, how: 'resign' },
    ],
    [
      'resigned by a spectator',
      (act) => [act(BOB, 'accept'), act(SAM, 'resign')],
      'setup',
      undefined,
    ],
    ['resigned before accepting', (act) => [act(ALICE, 'resign')], 'invite', undefined],
    [
      'one commitment',
      (act) => [act(BOB, 'accept'), act(ALICE, 'commit', { hash: 'x' })],
      'setup',
      undefined,
    ],
    [
      'a commitment that is no text',
      (act) => [
        act(BOB, 'accept'),
        act(ALICE, 'commit', { hash: 5 }),
        act(BOB, 'commit', { hash: 'y' }),
      ],
      'setup',
      undefined,
    ],
    [
      'a spectator commits',
      (act) => [
        act(BOB, 'accept'),
        act(SAM, 'commit', { hash: 'x' }),
        act(BOB, 'commit', { hash: 'y' }),
      ],
      'setup',
      undefined,
    ],
    ['both committed', (act) => inPlay(act).actions, 'playing', undefined],
  ])('%s', (_, make, phase, result) => {
    const state = foldBattleship(start, make(actionMaker()))
    expect(state.phase).toBe(phase)
    expect(state.result).toEqual(result)
  })

  it('lets the challenger fire first once both have committed, and keeps the first commitment', () => {
    const act = actionMaker()
    const state = foldBattleship(start, [
      act(BOB, 'accept'),
      act(BOB, 'commit', { hash: 'first' }),
      act(BOB, 'commit', { hash: 'second' }),
      act(ALICE, 'commit', { hash: 'mine' }),
    ])
    expect(state.committed).toEqual({ [BOB]: 'first', [ALICE]: 'mine' })
    expect(state.turnUser).toBe(ALICE)
  })
})

describe('foldBattleship: shots and answers', () => {
  it.each<[string, (act: ReturnType<typeof actionMaker>, first: GameAction) => GameAction[]]>([
    ['a shot out of turn', (act) => [act(BOB, 'shot', { cell: 5 })]],
    ['a second shot while one is pending', (act) => [act(ALICE, 'shot', { cell: 5 })]],
    [
      'a shot at cell 100',
      (act, first) => [
        act(BOB, 'shot_result', { shotId: first.id, result: 'miss' }),
        act(BOB, 'shot', { cell: 100 }),
      ],
    ],
    [
      'an answer from the shooter',
      (act, first) => [act(ALICE, 'shot_result', { shotId: first.id, result: 'miss' })],
    ],
    [
      'an answer from a spectator',
      (act, first) => [act(SAM, 'shot_result', { shotId: first.id, result: 'miss' })],
    ],
    [
      'an answer for another shot id',
      (act) => [act(BOB, 'shot_result', { shotId: '$other', result: 'miss' })],
    ],
    [
      'an answer with an unknown result',
      (act, first) => [act(BOB, 'shot_result', { shotId: first.id, result: 'splash' })],
    ],
  ])('ignores %s', (_, more) => {
    const { act, actions } = inPlay()
    const first = act(ALICE, 'shot', { cell: 0 })
    const base = [...actions, first]
    const extra = more(act, first)
    const before = foldBattleship(start, [...base, ...extra.slice(0, -1)])
    const after = foldBattleship(start, [...base, ...extra])
    expect(after).toEqual(before)
  })

  it.each<[string, unknown, boolean]>([
    ['cell 100', 100, false],
    ['cell -1', -1, false],
    ['a fractional cell', 4.5, false],
    ['a cell already fired at', 7, false],
    ['no cell', undefined, false],
    ['cell 99', 99, true],
    ['a cell given as text', '42', true],
  ])('a shot at %s counts or not', (_, cell, counts) => {
    const { act, actions } = inPlay()
    const earlier = act(ALICE, 'shot', { cell: 7 })
    actions.push(earlier, act(BOB, 'shot_result', { shotId: earlier.id, result: 'miss' }))
    const back = act(BOB, 'shot', { cell: 7 })
    actions.push(back, act(ALICE, 'shot_result', { shotId: back.id, result: 'miss' }))
    const shot = act(ALICE, 'shot', { cell })
    const state = foldBattleship(start, [...actions, shot])
    expect(state.pendingShot?.id === shot.id).toBe(counts)
    expect(state.shotsBy[ALICE]!.length).toBe(counts ? 2 : 1)
    if (counts) expect(state.pendingShot!.cell).toBe(Number(cell))
  })

  it('passes the turn after every answer, keeps the shot’s cell, and counts sunk ships', () => {
    const { act, actions } = inPlay()
    const shot = act(ALICE, 'shot', { cell: 18 })
    const answer = act(BOB, 'shot_result', {
      shotId: shot.id,
      cell: 55,
      result: 'sunk',
      sunkCells: [18, 28],
      fleetSunk: false,
    })
    const state = foldBattleship(start, [...actions, shot, answer])
    expect(state.turnUser).toBe(BOB)
    expect(state.pendingShot).toBeNull()
    expect(state.shotsBy[ALICE]).toEqual([
      { id: shot.id, cell: 18, result: 'sunk', sunkCells: [18, 28] },
    ])
    expect(state.shipsSunkOf).toEqual({ [ALICE]: 0, [BOB]: 1 })
    expect(state.phase).toBe('playing')
  })

  it.each<[string, unknown, string]>([
    ['fleetSunk true', true, 'done'],
    ['fleetSunk false', false, 'playing'],
    ['fleetSunk missing', undefined, 'playing'],
    ['fleetSunk as text', 'true', 'playing'],
  ])('a sunk answer with %s on the first ship', (_, fleetSunk, phase) => {
    const { act, actions } = inPlay()
    const shot = act(ALICE, 'shot', { cell: 18 })
    const answer = act(BOB, 'shot_result', {
      shotId: shot.id,
      result: 'sunk',
      sunkCells: [18, 28],
      fleetSunk,
    })
    const state = foldBattleship(start, [...actions, shot, answer])
    expect(state.phase).toBe(phase)
    expect(state.result).toEqual(phase === 'done' ? { winner: ALICE, how: 'sunk' } : undefined)
  })

  it('ends the game when the fifth ship is reported sunk, even without fleetSunk', () => {
    const { act, actions } = inPlay()
    for (let ship = 0; ship < 5; ship++) {
      const shot = act(ALICE, 'shot', { cell: ship })
      actions.push(
        shot,
        act(BOB, 'shot_result', { shotId: shot.id, result: 'sunk', sunkCells: [ship] }),
      )
      if (ship < 4) {
        const back = act(BOB, 'shot', { cell: ship })
        actions.push(back, act(ALICE, 'shot_result', { shotId: back.id, result: 'miss' }))
      }
    }
    const state = foldBattleship(start, actions)
    expect(state.shipsSunkOf[BOB]).toBe(5)
    expect(state.result).toEqual({ winner: ALICE, how: 'sunk' })
    // Nothing but reveals changes a finished game.
    const late = act(BOB, 'shot', { cell: 50 })
    expect(foldBattleship(start, [...actions, late, act(ALICE, 'resign')])).toEqual(state)
  })

  it('plays an honest game to the end and takes the first reveal of each player', () => {
    const boards = { [ALICE]: randomLayout(seeded(7)), [BOB]: EXAMPLE_FLEET }
    const bobCells = [...layoutCells(EXAMPLE_FLEET)]
    const shots: [string, number][] = []
    bobCells.forEach((cell, i) => {
      shots.push([ALICE, cell])
      if (i < bobCells.length - 1) shots.push([BOB, i])
    })
    const act = actionMaker()
    const actions = playHonestly(boards, shots, act)
    const ended = foldBattleship(start, actions)
    expect(ended.result).toEqual({ winner: ALICE, how: 'sunk' })
    expect(ended.shipsSunkOf[BOB]).toBe(5)

    const reveal = { layout: EXAMPLE_FLEET, salt: 's1' }
    const state = foldBattleship(start, [
      ...actions,
      act(SAM, 'reveal', { layout: EXAMPLE_FLEET, salt: 'x' }),
      act(BOB, 'reveal', { layout: EXAMPLE_FLEET }),
      act(BOB, 'reveal', reveal),
      act(BOB, 'reveal', { layout: boards[ALICE], salt: 's2' }),
    ])
    expect(state.reveals).toEqual({ [BOB]: reveal })
  })
})

describe('verifyReveal', () => {
  const salt = 'feedfacefeedfacefeedfacefeedface'
  const shots = (...list: [number, ShotRecord['result']?][]): ShotRecord[] =>
    list.map(([cell, result], i) => ({ id: `$s${i}`, cell, ...(result ? { result } : {}) }))

  it.each<[string, FleetLayout | unknown, string, ShotRecord[], string]>([
    ['an honest board', EXAMPLE_FLEET, salt, shots([0, 'miss'], [18, 'hit'], [28, 'sunk']), 'ok'],
    [
      'the same board listed differently',
      fleet([93, 92, 91], [18, 28], [2, 3, 4, 5, 6], [77, 78, 79], [30, 40, 50, 60]),
      salt,
      shots([2, 'hit']),
      'ok',
    ],
    ['another board', randomLayout(seeded(3)), salt, [], 'bad-hash'],
    ['another salt', EXAMPLE_FLEET, 'f'.repeat(32), [], 'bad-hash'],
    ['an invalid board', { ships: [] }, salt, [], 'bad-hash'],
    ['a reported hit that was water', EXAMPLE_FLEET, salt, shots([0, 'hit']), 'bad-results'],
    ['a reported miss that was a hit', EXAMPLE_FLEET, salt, shots([2, 'miss']), 'bad-results'],
    ['a reported sunk with cells left', EXAMPLE_FLEET, salt, shots([18, 'sunk']), 'bad-results'],
    ['a shot never answered', EXAMPLE_FLEET, salt, shots([18, 'hit'], [0], [28, 'sunk']), 'ok'],
  ])('%s', async (_, layout, revealedSalt, list, verdict) => {
    const commitment = await commitHash(EXAMPLE_FLEET, salt)
    expect(await verifyReveal(commitment, { layout, salt: revealedSalt }, list)).toBe(verdict)
  })
})

describe('pendingAnswerFor', () => {
  it('answers only the target, counting the shooter’s earlier shots', () => {
    const { act, actions } = inPlay()
    const s1 = act(ALICE, 'shot', { cell: 18 })
    actions.push(s1, act(BOB, 'shot_result', { shotId: s1.id, result: 'hit' }))
    const s2 = act(BOB, 'shot', { cell: 18 })
    actions.push(s2, act(ALICE, 'shot_result', { shotId: s2.id, result: 'miss' }))
    const s3 = act(ALICE, 'shot', { cell: 28 })
    actions.push(s3)
    const state = foldBattleship(start, actions)
    expect(pendingAnswerFor(state, BOB, EXAMPLE_FLEET)).toEqual({
      shotId: s3.id,
      cell: 28,
      result: 'sunk',
      sunkCells: [18, 28],
      fleetSunk: false,
    })
    expect(pendingAnswerFor(state, ALICE, EXAMPLE_FLEET)).toBeNull()
    expect(pendingAnswerFor(state, SAM, EXAMPLE_FLEET)).toBeNull()
    const answered = foldBattleship(start, [
      ...actions,
      act(BOB, 'shot_result', { shotId: s3.id, result: 'hit' }),
    ])
    expect(pendingAnswerFor(answered, ALICE, EXAMPLE_FLEET)).toBeNull()
  })
})
