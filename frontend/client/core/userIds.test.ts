import { describe, expect, it } from 'vitest'
import { NOT_LONGER_ID, userIdsInText } from './userIds'

describe('userIdsInText', () => {
  it.each<[string, string, string[]]>([
    ['a dotted server', 'ping @ann:example.org now', ['@ann:example.org']],
    ['a server without a dot', 'ping @ann:localhost now', ['@ann:localhost']],
    ['a dotless server with a port', '@ann:chat:8448 hi', ['@ann:chat:8448']],
    ['a dotted server with a port', 'cc @ann:example.org:8448.', ['@ann:example.org:8448']],
    ['an IPv4 address', 'cc @ann:127.0.0.1', ['@ann:127.0.0.1']],
    ['an IPv4 address with a port', 'cc @ann:10.0.0.2:8008,', ['@ann:10.0.0.2:8008']],
    ['a bracketed IPv6 address with a port', 'cc @ann:[::1]:8448', ['@ann:[::1]:8448']],
    [
      'closing punctuation after the id',
      '(@ann:localhost), @bob:example.org.',
      ['@ann:localhost', '@bob:example.org'],
    ],
    ['a colon after the id ends the sentence', 'ask @ann:localhost: she knows', ['@ann:localhost']],
    [
      'local part with every allowed sign',
      '@a.b_c=d-e/f+g:example.org',
      ['@a.b_c=d-e/f+g:example.org'],
    ],
    ['a time of day is not an id', 'meet @10:30 or @ann:2024', []],
    ['an all-digit name is an address only with four parts', '@ann:1.2.3', []],
    ['a port too long is no port', '@ann:localhost:123456', ['@ann:localhost']],
    ['no server at all', 'just @ann: hello and @ann', []],
    ['an underscore cannot end a host name', '@ann:local_host', []],
  ])('%s', (_, text, ids) => {
    expect(text.match(userIdsInText()) ?? []).toEqual(ids)
  })

  it('reads a long hostile run in linear time', () => {
    const text = `@a:${'a1'.repeat(50_000)}_ `.repeat(4) + `@b:${'9.'.repeat(50_000)}`
    const start = performance.now()
    expect(text.match(userIdsInText())).toBeNull()
    expect(performance.now() - start).toBeLessThan(500)
  })
})

describe('NOT_LONGER_ID', () => {
  it.each<[string, string, boolean]>([
    ['@ann:localhost', 'hi @ann:localhost.', true],
    ['@ann:localhost', 'hi @ann:localhost:8448', false],
    ['@ann:example.org', 'hi @ann:example.organic', false],
    ['@ann:example.org', 'hi @ann:example.org.uk', false],
  ])('%s in "%s": %s', (id, text, found) => {
    expect(new RegExp(`${id.replace(/[.[\]]/g, '\\$&')}${NOT_LONGER_ID}`).test(text)).toBe(found)
  })
})
