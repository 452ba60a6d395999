import { describe, expect, it } from 'vitest'
import { keepUnchanged, samePlain } from './keepRecords'

describe('samePlain', () => {
  it.each([
    [{ a: 1, b: [1, { c: 'x' }] }, { a: 1, b: [1, { c: 'x' }] }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: [1, 2] }, { a: [2, 1] }, false],
    [{ a: [] }, { a: {} }, false],
    [{ a: null }, { a: {} }, false],
    [
      { r: [{ key: '👍', count: 1, mine: false }] },
      { r: [{ key: '👍', count: 2, mine: false }] },
      false,
    ],
  ])('%j vs %j → %s', (a, b, same) => {
    expect(samePlain(a, b)).toBe(same)
  })
})

describe('keepUnchanged', () => {
  const m = (id: string, body: string) => ({ id, body, reactions: [] as string[] })

  it('keeps the old objects that did not change and takes the new ones that did', () => {
    const old = [m('a', 'one'), m('b', 'two')]
    const next = keepUnchanged(old, [m('a', 'one'), m('b', 'two, edited'), m('c', 'three')])
    expect(next[0]).toBe(old[0])
    expect(next[1]).not.toBe(old[1])
    expect(next.map((r) => r.body)).toEqual(['one', 'two, edited', 'three'])
  })

  it('gives back the old list itself when nothing changed, and a new one when only the order did', () => {
    const old = [m('a', 'one'), m('b', 'two')]
    expect(keepUnchanged(old, [m('a', 'one'), m('b', 'two')])).toBe(old)
    const swapped = keepUnchanged(old, [m('b', 'two'), m('a', 'one')])
    expect(swapped).not.toBe(old)
    expect(swapped[0]).toBe(old[1])
    expect(keepUnchanged(old, [m('a', 'one')])).toEqual([old[0]])
  })
})
