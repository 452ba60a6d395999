import { describe, expect, it } from 'vitest'
import { pickerBelowOrAbove, pickerNearBottomCentre } from './pickerPosition'

const win = { width: 1200, height: 800 }

describe('pickerBelowOrAbove', () => {
  it.each([
    ['fits below', { top: 100, bottom: 130, left: 400 }, win, { top: 136, left: 400 }],
    ['exactly fits below', { top: 432, bottom: 462, left: 400 }, win, { top: 468, left: 400 }],
    ['one pixel short: above', { top: 433, bottom: 463, left: 400 }, win, { top: 95, left: 400 }],
    [
      'above but near the top',
      { top: 300, bottom: 330, left: 400 },
      { width: 1200, height: 500 },
      { top: 8, left: 400 },
    ],
    [
      'pushed in from the right edge',
      { top: 100, bottom: 130, left: 1100 },
      win,
      { top: 136, left: 868 },
    ],
    ['kept off the left edge', { top: 100, bottom: 130, left: 2 }, win, { top: 136, left: 8 }],
    [
      'window narrower than the picker',
      { top: 100, bottom: 130, left: 50 },
      { width: 300, height: 800 },
      { top: 136, left: 8 },
    ],
  ])('%s', (_, button, size, expected) => {
    expect(pickerBelowOrAbove(button, size)).toEqual(expected)
  })
})

describe('pickerNearBottomCentre', () => {
  it.each([
    [
      { width: 1200, height: 800 },
      { top: 440, left: 434 },
    ],
    [
      { width: 333, height: 800 },
      { top: 440, left: 8 },
    ],
    [
      { width: 360, height: 300 },
      { top: 8, left: 14 },
    ],
    [
      { width: 200, height: 100 },
      { top: 8, left: 8 },
    ],
  ])('in %j opens at %j', (size, expected) => {
    expect(pickerNearBottomCentre(size)).toEqual(expected)
  })
})
