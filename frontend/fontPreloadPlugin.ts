// Asks for the interface font's Latin face from the document itself. The
// stylesheet asks for it only once the first text is laid out; until it
// comes, that text is laid out in a fallback face, found through the
// system's font matching, and laid out again when it arrives. On a warm start
// that first layout is the room list's first paint, which then showed the
// fallback face for a moment.
import type { HtmlTagDescriptor, Plugin } from 'vite'

const LATIN_FACE = /(^|\/)inter-latin-wght-normal-[\w-]+\.woff2$/

/** The preload of the Latin face among the built files, if it is there. */
export function fontPreloadTags(fileNames: readonly string[], base: string): HtmlTagDescriptor[] {
  const face = fileNames.find((name) => LATIN_FACE.test(name))
  if (!face) return []
  return [
    {
      tag: 'link',
      // A font is always fetched in CORS mode: the preload must be too, or
      // the engine fetches the face a second time.
      attrs: { rel: 'preload', href: base + face, as: 'font', type: 'font/woff2', crossorigin: '' },
      injectTo: 'head',
    },
  ]
}

export function fontPreload(): Plugin {
  let base = '/'
  return {
    name: 'velmo:font-preload',
    apply: 'build',
    configResolved(config) {
      base = config.base
    },
    transformIndexHtml: {
      order: 'post',
      handler: (_, ctx) => fontPreloadTags(Object.keys(ctx.bundle ?? {}), base),
    },
  }
}
