import { describe, expect, it } from 'vitest'
import type { LocationQuery } from 'vue-router'
import { guardDecision } from './router'

const to = (name: string | undefined, path: string, query: LocationQuery = {}, hash = '') => ({
  name,
  path,
  query,
  hash,
})

describe('navigation guard', () => {
  it.each([
    [
      'signed out, /settings keeps the query',
      to('settings', '/settings', { hs: 'acme' }),
      false,
      { name: 'login', query: { hs: 'acme' } },
    ],
    ['signed out, /login passes', to('login', '/login', { hs: 'acme' }), false, true],
    [
      'signed in, /login?hs goes home without a query',
      to('login', '/login', { hs: 'acme' }),
      true,
      { name: 'home' },
    ],
    ['signed in, /login?add&hs stays', to('login', '/login', { add: '1', hs: 'acme' }), true, true],
    [
      'signed in, /?hs&x keeps x',
      to('home', '/', { hs: 'a', x: '1' }, '#f'),
      true,
      { path: '/', query: { x: '1' }, hash: '#f' },
    ],
    [
      'signed in, /settings?user drops it',
      to('settings', '/settings', { user: 'bob', username: 'b' }),
      true,
      { path: '/settings', query: {}, hash: '' },
    ],
    ['signed in, plain / passes', to('home', '/'), true, true],
  ])('%s', (_, target, signedIn, expected) => {
    expect(guardDecision(target, signedIn)).toEqual(expected)
  })
})
