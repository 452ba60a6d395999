import { describe, expect, it } from 'vitest'
import { cappedCount, localpart } from './badge'

describe('sidebar labels', () => {
  it.each([
    [0, '0'],
    [99, '99'],
    [100, '99+'],
    [120, '99+'],
  ])('caps %i as %s', (n, text) => expect(cappedCount(n)).toBe(text))

  it.each([
    ['@ana:example.org', 'ana'],
    ['@ana:example.org:8448', 'ana'],
    ['ana', 'ana'],
    ['@:x', ''],
  ])('localpart of %s is %s', (id, out) => expect(localpart(id)).toBe(out))
})
