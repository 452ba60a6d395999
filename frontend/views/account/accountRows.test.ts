import { describe, expect, it } from 'vitest'
import { accountMark, safePicture, withoutScheme } from './accountRows'

const own = (total: number, mentions = 0) => ({ total, mentions })

describe('account mark', () => {
  it.each([
    ['active, nothing unread', true, own(0), undefined, null],
    ['active, unread', true, own(4), undefined, { kind: 'count', text: '4', alert: false }],
    ['active, mentioned', true, own(4, 1), undefined, { kind: 'count', text: '4', alert: true }],
    // The poll of another account never speaks for the active one.
    ['active, stale poll', true, own(0), { total: 9, mentions: 9 }, null],
    ['other, not polled yet', false, own(5), undefined, null],
    ['other, polled empty', false, own(5), { total: 0, mentions: 0 }, null],
    [
      'other, one highlight',
      false,
      own(0),
      { total: 3, mentions: 1 },
      { kind: 'count', text: '3', alert: true },
    ],
    [
      'other, many',
      false,
      own(0),
      { total: 150, mentions: 0 },
      { kind: 'count', text: '99+', alert: false },
    ],
    [
      'other, dead sign-in',
      false,
      own(0),
      { total: 0, mentions: 0, needsReauth: true as const },
      { kind: 'reauth' },
    ],
  ])('%s', (_, active, mine, polled, mark) => {
    expect(accountMark(active, mine, polled)).toEqual(mark)
  })

  it.each([
    ['https://matrix.example.org', 'matrix.example.org'],
    ['http://127.0.0.1:8008', '127.0.0.1:8008'],
    ['matrix.example.org', 'matrix.example.org'],
  ])('shows %s as %s', (hs, shown) => {
    expect(withoutScheme(hs)).toBe(shown)
  })

  it.each([
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['data:text/html,<b>x</b>', undefined],
    ['https://evil.example/a.png', undefined],
    [undefined, undefined],
  ])('accepts %s as a picture: %s', (url, shown) => {
    expect(safePicture(url)).toBe(shown)
  })
})
