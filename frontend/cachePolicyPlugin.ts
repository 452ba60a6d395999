// How the hosted site tells browsers to keep its files. The build names every
// script, style sheet, font and WebAssembly module under assets/ after a hash
// of its content, so a name never changes meaning: browsers keep those for a
// year without asking again. Everything else (the index, icons, manifest) is
// asked for again on each load, so a new build reaches people on their next
// one. Without this, every start asked the server about each of the dozen
// files the first screen needs, and waited for each answer.
import type { Plugin } from 'vite'
import type { ServerResponse } from 'node:http'

export const KEPT_FOR_A_YEAR = 'public, max-age=31536000, immutable'
const HASHED = /^\/assets\/[^/?#]+-[\w-]{8,}\.\w+(?:[?#]|$)/

export function cachePolicy(): Plugin {
  return {
    name: 'velmo-cache-policy',
    configurePreviewServer(server) {
      server.middlewares.use((req, res, next) => {
        if (HASHED.test(req.url ?? '')) keepForAYear(res)
        next()
      })
    },
  }
}

// The static file server writes its own caching header with the response's
// head, which would win over one set beforehand: it is replaced there.
function keepForAYear(res: ServerResponse): void {
  const writeHead = res.writeHead.bind(res) as (...args: unknown[]) => ServerResponse
  res.writeHead = ((...args: unknown[]) => {
    for (const arg of args)
      if (arg && typeof arg === 'object' && !Array.isArray(arg))
        for (const name of Object.keys(arg)) {
          if (name.toLowerCase() === 'cache-control') delete (arg as Record<string, unknown>)[name]
        }
    res.setHeader('Cache-Control', KEPT_FOR_A_YEAR)
    return writeHead(...args)
  }) as ServerResponse['writeHead']
}
