import { describe, expect, it } from 'vitest'
import { parsePermalink, permalinkTo } from './permalinks'

describe('parsePermalink', () => {
  it.each([
    [
      'https://matrix.to/#/@ann:example.org',
      { kind: 'user', id: '@ann:example.org', event: false },
    ],
    [
      'HTTPS://Matrix.To/#/%40ann%3Aexample.org',
      { kind: 'user', id: '@ann:example.org', event: false },
    ],
    ['https://matrix.to/#/@ann:[::1]:8448', { kind: 'user', id: '@ann:[::1]:8448', event: false }],
    [
      'https://matrix.to/#/#ops:example.org?via=a.example',
      { kind: 'room', id: '#ops:example.org', event: false },
    ],
    [
      'https://matrix.to/#/%23a%2Fb%3Aexample.org',
      { kind: 'room', id: '#a/b:example.org', event: false },
    ],
    ['https://matrix.to/#/!Abc_-123', { kind: 'room', id: '!Abc_-123', event: false }],
    [
      'https://matrix.to/#/!abc:example.org/$ev',
      { kind: 'room', id: '!abc:example.org', event: true },
    ],
    ['matrix:u/ann:example.org', { kind: 'user', id: '@ann:example.org', event: false }],
    ['matrix:r/ops:example.org', { kind: 'room', id: '#ops:example.org', event: false }],
    [
      'matrix:roomid/abc:example.org/e/$ev?via=x',
      { kind: 'room', id: '!abc:example.org', event: true },
    ],
  ])('%s points inside Matrix', (href, target) => {
    expect(parsePermalink(href)).toEqual(target)
  })

  it.each([
    'https://example.org/#/@ann:example.org',
    'https://matrix.to/@ann:example.org',
    'https://matrix.to/#/ann:example.org',
    'https://matrix.to/#/@ann',
    'https://matrix.to/#/@an n:example.org',
    'https://matrix.to/#/@<b>:example.org',
    'https://matrix.to/#/%40a%22%3Ex.org',
    `https://matrix.to/#/@${'a'.repeat(300)}:example.org`,
    'https://matrix.to/#/%ZZ',
    'matrix:e/ann:example.org',
    'javascript:alert(1)',
  ])('%s is no permalink', (href) => {
    expect(parsePermalink(href)).toBeNull()
  })

  it('links a pill to the encoded identifier', () => {
    expect(permalinkTo('#ops:example.org')).toBe('https://matrix.to/#/%23ops%3Aexample.org')
  })
})
