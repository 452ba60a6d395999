import { describe, expect, it } from 'vitest'
import { actionFromEnvelope, orderActions, parseGameStart, type ActionEnvelope } from './types'
import { ALICE, BOB } from './testFixtures'

const ref = { rel_type: 'm.reference', event_id: '$start' }
const envelope = (extra: Partial<ActionEnvelope> = {}): ActionEnvelope => ({
  id: '$e1',
  sender: ALICE,
  ts: 500,
  content: { k: 'shot', cell: 4 },
  relatesTo: ref,
  ...extra,
})

describe('parseGameStart', () => {
  const content = (extra: Record<string, unknown>) => ({
    msgtype: 'io.velmo.game.start',
    body: 'x',
    game: 'chess',
    opponent: BOB,
    ...extra,
  })

  it.each<[string, unknown, unknown]>([
    ['a chess challenge without params', content({}), { kind: 'chess', challengerColor: 'white' }],
    [
      'a chess challenge as black',
      content({ params: { challengerColor: 'black' } }),
      { challengerColor: 'black' },
    ],
    [
      'an odd colour',
      content({ params: { challengerColor: 'red' } }),
      { challengerColor: 'white' },
    ],
    [
      'a battleship challenge',
      content({ game: 'battleship' }),
      { kind: 'battleship', opponent: BOB },
    ],
    ['an empty opponent', content({ opponent: '' }), null],
    ['an opponent that is no text', content({ opponent: 7 }), null],
    ['an unknown game', content({ game: 'go' }), null],
    ['another msgtype', content({ msgtype: 'm.text' }), null],
    ['no content', null, null],
  ])('%s', (_, c, expected) => {
    const start = parseGameStart('$s', ALICE, c)
    if (expected === null) expect(start).toBeNull()
    else expect(start).toMatchObject({ id: '$s', challenger: ALICE, ...(expected as object) })
  })
})

describe('actionFromEnvelope', () => {
  it('takes identity from the event, never from content', () => {
    const action = actionFromEnvelope(
      envelope({
        content: { k: 'shot', cell: 4, sender: BOB, id: '$fake', ts: 1, startId: '$other' },
      }),
    )
    expect(action).toEqual({
      id: '$e1',
      sender: ALICE,
      ts: 500,
      k: 'shot',
      startId: '$start',
      cell: 4,
    })
  })

  it.each<[string, Partial<ActionEnvelope>, unknown]>([
    ['no event id', { id: undefined }, { id: '500' }],
    ['no sender', { sender: undefined }, { sender: '' }],
    ['a timestamp that is no number', { ts: Number.NaN, id: '$n' }, { ts: 0 }],
    ['a kind that is no text', { content: { k: 3 } }, null],
    ['an annotation', { relatesTo: { ...ref, rel_type: 'm.annotation' } }, null],
    ['no referenced event', { relatesTo: { rel_type: 'm.reference' } }, null],
    ['no relation', { relatesTo: null }, null],
  ])('%s', (_, extra, expected) => {
    const action = actionFromEnvelope(envelope(extra))
    if (expected === null) expect(action).toBeNull()
    else expect(action).toMatchObject(expected as object)
  })

  it('cannot swap the prototype of the record', () => {
    const content = JSON.parse('{"k":"shot","__proto__":{"cell":5}}') as unknown
    const action = actionFromEnvelope(envelope({ content }))!
    expect(Object.getPrototypeOf(action)).toBe(Object.prototype)
    expect(action.cell).toBeUndefined()
  })
})

describe('orderActions', () => {
  const a = (id: string, ts: number) => ({ id, ts, sender: ALICE, k: 'x', startId: '$start' })

  it('sorts by time, then by id, keeps the first of each id and leaves the input alone', () => {
    const input = [a('$c', 20), a('$b', 10), a('$a', 20), a('$b', 30), a('$B', 20)]
    const copy = structuredClone(input)
    expect(orderActions(input).map((x) => [x.id, x.ts])).toEqual([
      ['$b', 10],
      ['$B', 20],
      ['$a', 20],
      ['$c', 20],
    ])
    expect(input).toEqual(copy)
  })
})
