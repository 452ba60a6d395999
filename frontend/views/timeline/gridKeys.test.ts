import { describe, expect, it } from 'vitest'
import { gridStep } from './gridKeys'

// A grid of 10 cells, 4 to a row:
//  0 1 2 3
//  4 5 6 7
//  8 9
describe('gridStep', () => {
  it.each<[number, string, number | null]>([
    [5, 'ArrowRight', 6],
    [3, 'ArrowRight', 4], // on to the next row
    [9, 'ArrowRight', 9], // the last cell
    [4, 'ArrowLeft', 3],
    [0, 'ArrowLeft', 0],
    [1, 'ArrowDown', 5],
    [5, 'ArrowDown', 9],
    [6, 'ArrowDown', 6], // nothing below in the short last row
    [9, 'ArrowUp', 5],
    [2, 'ArrowUp', 2],
    [6, 'Home', 0],
    [2, 'End', 9],
    [2, 'Enter', null],
    [2, 'a', null],
  ])('from %i, %s goes to %s', (from, key, to) => {
    expect(gridStep(from, key, 10, 4)).toBe(to)
  })

  it('moves nowhere in an empty grid', () => {
    expect(gridStep(0, 'ArrowRight', 0, 4)).toBeNull()
  })
})
