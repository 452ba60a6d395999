import { describe, expect, it } from 'vitest'
import { displaySenderName } from './senderName'

describe('displaySenderName', () => {
  it.each([
    ['Ana (@ana:hs.example)', false, 'Ana'],
    ['Ana (@ana:hs.example)', true, 'Ana (@ana:hs.example)'],
    ['Ana   (@ana:hs.example)  ', false, 'Ana'],
    ['Ana', false, 'Ana'],
    // Only a trailing id in brackets goes; other brackets are part of the name.
    ['Ana (design)', false, 'Ana (design)'],
    ['Ana (@ana:hs) and Ben', false, 'Ana (@ana:hs) and Ben'],
    ['Ana (@a) (@ana:hs)', false, 'Ana (@a)'],
    // Nothing would be left: the whole name stays.
    ['(@ana:hs.example)', false, '(@ana:hs.example)'],
    ['  (@ana:hs.example)', false, '  (@ana:hs.example)'],
    ['', false, ''],
  ])('%j with full ids %s shows %j', (name, full, shown) => {
    expect(displaySenderName(name, full)).toBe(shown)
  })
})
