import { describe, expect, it } from 'vitest'
import { ENVELOPE_BYTES, fitsInEvent, MAX_EVENT_BYTES, wireBytes } from './messageSize'

const EMPTY = wireBytes({ body: '' }, false)

describe('the size of a message on the wire', () => {
  it.each([
    ['plain letters', 'abc', 3],
    ['letters of two bytes', 'éé', 4],
    ['an emoji of four bytes', '🎉', 4],
    ['quotes and backslashes, escaped in JSON', '"\\', 4],
    ['a control character, escaped as \\u0007', '\u0007', 6],
    ['a line break, escaped as \\n', '\n', 2],
  ])('counts %s as their UTF-8 bytes in JSON', (_, body, bytes) => {
    expect(wireBytes({ body }, false) - EMPTY).toBe(bytes)
  })

  it('counts an encrypted message as Base64 ciphertext, at least a third larger', () => {
    const content = { body: 'x'.repeat(30_000) }
    const plain = wireBytes(content, false)
    expect(wireBytes(content, true, '!room:hs.example')).toBeGreaterThan((plain * 4) / 3)
    expect(wireBytes(content, true, '!room:hs.example')).toBeLessThan((plain * 4) / 3 + 1024)
  })

  it('leaves room for the server envelope under the 64 KiB event limit', () => {
    expect(fitsInEvent(MAX_EVENT_BYTES - ENVELOPE_BYTES)).toBe(true)
    expect(fitsInEvent(MAX_EVENT_BYTES - ENVELOPE_BYTES + 1)).toBe(false)
  })
})
