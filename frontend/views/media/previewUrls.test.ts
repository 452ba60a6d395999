import { describe, expect, it } from 'vitest'
import { previewUrlsOf } from './previewUrls'

describe('previewUrlsOf', () => {
  it.each([
    ['no links here', []],
    ['see www.example.org.', ['https://www.example.org']],
    ['HTTP://Example.org/a?b=1!', ['HTTP://Example.org/a?b=1']],
    ['(see https://example.org/page), ok', ['https://example.org/page']],
    ['"https://example.org/x"?!', ['https://example.org/x']],
    [
      'https://a.example/ then www.a.example and https://a.example/ again',
      ['https://a.example/', 'https://www.a.example'],
    ],
    [
      'https://one.example https://two.example https://three.example',
      ['https://one.example', 'https://two.example'],
    ],
    // A later address still counts when an earlier one repeats.
    [
      'www.one.example https://www.one.example www.two.example',
      ['https://www.one.example', 'https://www.two.example'],
    ],
    ['www. and https:// alone', []],
  ])('%j', (body, urls) => {
    expect(previewUrlsOf(body)).toEqual(urls)
  })
})
