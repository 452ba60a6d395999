import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  readStored,
  readStoredText,
  removeStored,
  storedKeys,
  textRecord,
  writeStored,
  writeStoredText,
} from './safeStorage'

const KEY = 'velmo.test'
const FALLBACK = { names: [] as string[] }

/** Accepts `{ names: string[] }` only. */
function names(value: unknown): { names: string[] } | null {
  const list = (value as { names?: unknown } | null)?.names
  return Array.isArray(list) && list.every((n) => typeof n === 'string') ? { names: list } : null
}

// Browsers throw DOMExceptions; older Firefox threw its own error with a
// name and code of its own, which a plain error with those fields stands for.
const refuse = (name: string, code?: number) => () => {
  throw code === undefined
    ? new DOMException('refused', name)
    : Object.assign(new Error('refused'), { name, code })
}

// Ways the browser can get in the way, each arranged on the real (jsdom) storage.
const breakages: Record<string, () => void> = {
  'storage switched off': () =>
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(refuse('SecurityError')),
  'no storage at all': () => vi.stubGlobal('localStorage', undefined),
  'reads refused': () =>
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(refuse('SecurityError')),
}

afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('reading', () => {
  it.each<[string, string | null, unknown]>([
    ['nothing stored', null, FALLBACK],
    ['a valid value', '{"names":["a","b"]}', { names: ['a', 'b'] }],
    ['malformed JSON', '{"names":["a"', FALLBACK],
    ['text that is not JSON at all', 'dark', FALLBACK],
    ['the wrong shape', '{"names":"a"}', FALLBACK],
    ['a wrong element inside', '{"names":["a",1]}', FALLBACK],
    ['JSON null', 'null', FALLBACK],
  ])('%s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored)
    expect(readStored(KEY, names, FALLBACK)).toEqual(expected)
    // A value that could not be used stays for whoever can, until the next write.
    expect(localStorage.getItem(KEY)).toBe(stored)
  })

  it.each(Object.keys(breakages))('gives the fallback when %s', (breakage) => {
    localStorage.setItem(KEY, '{"names":["a"]}')
    breakages[breakage]!()
    expect(readStored(KEY, names, FALLBACK)).toBe(FALLBACK)
    expect(readStoredText(KEY)).toBeNull()
  })

  it('reads text as it was stored', () => {
    localStorage.setItem(KEY, 'dark')
    expect(readStoredText(KEY)).toBe('dark')
    expect(readStoredText('velmo.other')).toBeNull()
  })
})

describe('writing', () => {
  it('stores values as JSON and text as it is, and removes them', () => {
    expect(writeStored(KEY, { names: ['a'] })).toEqual({ ok: true })
    expect(localStorage.getItem(KEY)).toBe('{"names":["a"]}')
    expect(readStored(KEY, names, FALLBACK)).toEqual({ names: ['a'] })
    expect(writeStoredText(KEY, 'dark')).toEqual({ ok: true })
    expect(localStorage.getItem(KEY)).toBe('dark')
    expect(removeStored(KEY)).toEqual({ ok: true })
    expect(localStorage.getItem(KEY)).toBeNull()
  })

  it.each<[string, () => void, string]>([
    [
      'a full storage',
      () => vi.spyOn(Storage.prototype, 'setItem').mockImplementation(refuse('QuotaExceededError')),
      'quota',
    ],
    [
      'a full storage in older Firefox',
      () =>
        vi
          .spyOn(Storage.prototype, 'setItem')
          .mockImplementation(refuse('NS_ERROR_DOM_QUOTA_REACHED', 1014)),
      'quota',
    ],
    [
      'a refused write',
      () => vi.spyOn(Storage.prototype, 'setItem').mockImplementation(refuse('SecurityError')),
      'refused',
    ],
    ['storage switched off', breakages['storage switched off']!, 'unavailable'],
    ['no storage at all', breakages['no storage at all']!, 'unavailable'],
  ])('reports %s instead of throwing', (_, breakage, reason) => {
    breakage()
    for (const write of [() => writeStored(KEY, { names: [] }), () => writeStoredText(KEY, 'x')]) {
      const result = write()
      expect(result).toMatchObject({ ok: false, reason })
      expect(result.ok || result.error).toBeTruthy()
    }
  })

  it('reports a refused removal, leaving the value', () => {
    localStorage.setItem(KEY, 'x')
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(refuse('SecurityError'))
    expect(removeStored(KEY)).toMatchObject({ ok: false, reason: 'refused' })
    expect(localStorage.getItem(KEY)).toBe('x')
  })

  it('throws for a value JSON cannot hold, which is the caller’s mistake', () => {
    const loop: Record<string, unknown> = {}
    loop.self = loop
    expect(() => writeStored(KEY, loop)).toThrow(TypeError)
    expect(() => writeStored(KEY, undefined)).toThrow(TypeError)
    expect(localStorage.getItem(KEY)).toBeNull()
  })
})

describe('listing keys', () => {
  it('finds the keys with a prefix, and none without storage', () => {
    localStorage.setItem('velmo_game_@a:hs_$1', '{}')
    localStorage.setItem('velmo_game_@a:hs_$2', '{}')
    localStorage.setItem('velmo_game_@b:hs_$3', '{}')
    expect(storedKeys('velmo_game_@a:hs_').sort()).toEqual([
      'velmo_game_@a:hs_$1',
      'velmo_game_@a:hs_$2',
    ])
    breakages['storage switched off']!()
    expect(storedKeys('velmo_game_')).toEqual([])
  })
})

describe('a stored record of texts', () => {
  it.each([
    [
      'keeps the texts of an object',
      { a: 'one', b: 2, c: 'three', d: null },
      { a: 'one', c: 'three' },
    ],
    ['refuses a list', ['one'], null],
    ['refuses a text', 'one', null],
    ['refuses nothing stored as null', null, null],
  ])('%s', (_, value, expected) => {
    expect(textRecord(value)).toEqual(expected)
  })
})
