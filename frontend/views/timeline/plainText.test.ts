import { describe, expect, it } from 'vitest'
import { mentionLookup, tokenizeBody, type BodyToken, sameMentions } from './plainText'

const lookup = mentionLookup(
  [
    { userId: '@ann:example.org', displayName: 'Ann' },
    { userId: '@other-ann:example.org', displayName: 'Ann' },
    { userId: '@me:example.org', displayName: 'Me' },
  ],
  [
    { id: '!dm:example.org', name: 'ops', isDirect: true },
    { id: '!ops:example.org', name: 'ops', isDirect: false },
  ],
  '@me:example.org',
)
const text = (t: string): BodyToken => ({ kind: 'text', text: t })
const link = (t: string, href = t): BodyToken => ({ kind: 'link', text: t, href })
const user = (t: string, id: string, me = false): BodyToken => ({ kind: 'user', text: t, id, me })

describe('tokenizeBody', () => {
  it.each<[string, string, BodyToken[]]>([
    ['plain text stays one piece', 'hello\nworld', [text('hello\nworld')]],
    [
      'a www address ends before the full stop',
      'see www.example.org.',
      [text('see '), link('www.example.org', 'https://www.example.org'), text('.')],
    ],
    [
      'closing punctuation stays text',
      '(https://example.org/a)!',
      [text('('), link('https://example.org/a'), text(')!')],
    ],
    ['a scheme without an address stays text', 'https://... ok', [text('https://... ok')]],
    [
      'a display name of a member is a pill',
      'hi @Ann',
      [text('hi '), user('@Ann', '@ann:example.org')],
    ],
    [
      'a full user id is always a pill',
      '@bob:example.org.',
      [user('@bob:example.org', '@bob:example.org'), text('.')],
    ],
    ['the reader is marked', '@Me: look', [user('@Me', '@me:example.org', true), text(': look')]],
    ['an unknown short name stays text', '@bob and mail@host', [text('@bob and mail@host')]],
    [
      'a conversation name is a room pill',
      '#ops',
      [{ kind: 'room', text: '#ops', id: '!ops:example.org' }],
    ],
    ['an unknown room stays text', '#nope', [text('#nope')]],
    [
      'markup is only text',
      '<b>@Ann</b>',
      [text('<b>'), user('@Ann', '@ann:example.org'), text('</b>')],
    ],
  ])('%s', (_case, body, tokens) => {
    expect(tokenizeBody(body, true, lookup)).toEqual(tokens)
  })

  it('leaves addresses as text when links are off', () => {
    expect(tokenizeBody('see www.example.org.', false, lookup)).toEqual([
      text('see www.example.org.'),
    ])
  })
})

describe('sameMentions', () => {
  const members = [{ userId: '@ana:hs.example', displayName: 'Ana' }]
  const rooms = [{ id: '!ops:hs.example', name: 'ops', isDirect: false }]
  const base = mentionLookup(members, rooms, '@me:hs.example')

  it.each([
    ['the same lists read again', mentionLookup([...members], [...rooms], '@me:hs.example'), true],
    [
      'a renamed member',
      mentionLookup([{ ...members[0]!, displayName: 'Ann' }], rooms, '@me:hs.example'),
      false,
    ],
    ['another room', mentionLookup(members, [], '@me:hs.example'), false],
    ['another account', mentionLookup(members, rooms, '@you:hs.example'), false],
  ])('%s → %s', (_, other, same) => {
    expect(sameMentions(base, other)).toBe(same)
  })
})
