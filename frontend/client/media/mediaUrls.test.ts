import { describe, expect, it } from 'vitest'
import { avatarHttpUrl, mediaHttpUrl } from './mediaUrls'

const HS = 'https://hs.example'
const thumb = (server: string, id: string, query: string) =>
  `${HS}/_matrix/client/v1/media/thumbnail/${server}/${id}?${query}`

describe('avatarHttpUrl', () => {
  it.each<[string, string | null | undefined, number, string | undefined]>([
    [
      'twice the CSS size',
      'mxc://hs.example/abc_D-1',
      48,
      thumb('hs.example', 'abc_D-1', 'width=96&height=96&method=crop&allow_redirect=true'),
    ],
    [
      'capped at 256 px',
      'mxc://hs.example/abc',
      200,
      thumb('hs.example', 'abc', 'width=256&height=256&method=crop&allow_redirect=true'),
    ],
    [
      'rounded',
      'mxc://hs.example/abc',
      10.3,
      thumb('hs.example', 'abc', 'width=21&height=21&method=crop&allow_redirect=true'),
    ],
    [
      'server with a port',
      'mxc://hs.example:8448/abc',
      48,
      thumb('hs.example:8448', 'abc', 'width=96&height=96&method=crop&allow_redirect=true'),
    ],
    [
      'IPv4 server',
      'mxc://10.0.0.1/abc',
      48,
      thumb('10.0.0.1', 'abc', 'width=96&height=96&method=crop&allow_redirect=true'),
    ],
    [
      'bracketed IPv6 server',
      'mxc://[::1]:8008/abc',
      48,
      thumb('[::1]:8008', 'abc', 'width=96&height=96&method=crop&allow_redirect=true'),
    ],
    ['missing', undefined, 48, undefined],
    ['null', null, 48, undefined],
    ['empty', '', 48, undefined],
    ['an http address is never fetched', 'https://evil.example/a.png', 48, ''],
    ['server with a path', 'mxc://hs.example/../../logout', 48, ''],
    ['media id with a query', 'mxc://hs.example/abc?x=1', 48, ''],
    ['server with a user part', 'mxc://me@evil.example/abc', 48, ''],
    ['unbracketed IPv6', 'mxc://::1/abc', 48, ''],
    ['no media id', 'mxc://hs.example/', 48, ''],
    ['no slash', 'mxc://hs.example', 48, ''],
  ])('%s', (_, mxc, size, expected) => {
    expect(avatarHttpUrl(mxc, size, HS)).toBe(expected)
  })

  it('treats a non-text URI from malformed content as refused', () => {
    expect(avatarHttpUrl({ url: 'mxc://hs/abc' } as unknown as string, 48, HS)).toBe('')
  })
})

describe('mediaHttpUrl', () => {
  it.each<[string, string | undefined, number | undefined, number | undefined, string]>([
    [
      'download without a width',
      'mxc://hs.example/abc',
      undefined,
      undefined,
      `${HS}/_matrix/client/v1/media/download/hs.example/abc?allow_redirect=true`,
    ],
    [
      'scaled thumbnail',
      'mxc://hs.example/abc',
      320,
      240,
      thumb('hs.example', 'abc', 'width=320&height=240&method=scale&allow_redirect=true'),
    ],
    [
      'width only, in a square box since the server needs a height',
      'mxc://hs.example/abc',
      320,
      undefined,
      thumb('hs.example', 'abc', 'width=320&height=320&method=scale&allow_redirect=true'),
    ],
    ['missing', undefined, 320, undefined, ''],
    ['not mxc', 'http://hs.example/abc', undefined, undefined, ''],
    ['malformed media id', 'mxc://hs.example/a/b', undefined, undefined, ''],
  ])('%s', (_, mxc, width, height, expected) => {
    expect(mediaHttpUrl(mxc, width, height, HS)).toBe(expected)
  })

  it('builds on the homeserver base path', () => {
    expect(
      mediaHttpUrl('mxc://hs.example/abc', undefined, undefined, 'https://hs.example/matrix'),
    ).toBe(
      'https://hs.example/matrix/_matrix/client/v1/media/download/hs.example/abc?allow_redirect=true',
    )
  })
})
