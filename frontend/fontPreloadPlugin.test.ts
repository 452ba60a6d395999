import { describe, expect, it } from 'vitest'
import { fontPreloadTags } from './fontPreloadPlugin'

describe('the font preload of the built document', () => {
  it.each([
    [
      'the Latin face among the faces',
      [
        'assets/inter-latin-ext-wght-normal-D1UEuuI2.woff2',
        'assets/inter-latin-wght-normal-B-_oQOMI.woff2',
        'assets/index-gChgHy4U.js',
      ],
      ['/assets/inter-latin-wght-normal-B-_oQOMI.woff2'],
    ],
    ['no Latin face (another font)', ['assets/inter-latin-ext-wght-normal-D1UEuuI2.woff2'], []],
    ['nothing built', [], []],
  ])('%s', (_, files, hrefs) => {
    const tags = fontPreloadTags(files, '/')
    expect(tags.map((t) => t.attrs?.href)).toEqual(hrefs)
    for (const tag of tags)
      expect(tag.attrs).toMatchObject({ rel: 'preload', as: 'font', crossorigin: '' })
  })
})
