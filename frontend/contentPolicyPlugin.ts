// Puts the hosted site's content security policy into the built index, and
// sends it as a header from `vite preview`. The development server gets none:
// its module graph and hot reload are not the site that is shipped.
import { readFileSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'
import type { Plugin, ResolvedConfig } from 'vite'
import { DEFAULTS, setting } from './app/buildSettings.ts'
import {
  documentPolicy,
  headerPolicy,
  inlineScripts,
  policyOfDocument,
  withPolicyMeta,
} from './contentPolicy.ts'

const INDEX = 'index.html'

export function contentPolicy(): Plugin {
  let config: ResolvedConfig
  const policyFor = (html: string) =>
    documentPolicy({
      inlineScripts: inlineScripts(html),
      analyticsScriptUrl: setting(
        config.env.VITE_ANALYTICS_SCRIPT_URL,
        DEFAULTS.analyticsScriptUrl,
      ),
    })

  return {
    name: 'velmo:content-policy',
    enforce: 'post',
    configResolved(resolved) {
      config = resolved
    },
    generateBundle: {
      // Last, after asset addresses were written into the document: the
      // hashes must be of the text the file will hold.
      order: 'post',
      handler(_, bundle) {
        for (const file of Object.values(bundle)) {
          if (file.type !== 'asset' || !file.fileName.endsWith('.html')) continue
          const html =
            typeof file.source === 'string' ? file.source : new TextDecoder().decode(file.source)
          file.source = withPolicyMeta(html, policyFor(html))
        }
      },
    },
    writeBundle(options, bundle) {
      // Read back what was written: a later plugin that changed a script
      // would otherwise ship a site that refuses its own scripts.
      for (const name of Object.keys(bundle).filter((n) => n.endsWith('.html'))) {
        const html = readFileSync(join(options.dir ?? config.build.outDir, name), 'utf8')
        if (policyOfDocument(html) !== policyFor(html))
          throw new Error(`${name}: its content security policy does not match its inline scripts`)
      }
    },
    configurePreviewServer(server) {
      const index = join(resolve(config.root, config.build.outDir), INDEX)
      let seen = -1
      let header = ''
      // Read again whenever the build is replaced, so the header always goes
      // with the index being served.
      const current = (): string => {
        const changed = statSync(index).mtimeMs
        if (changed === seen) return header
        const policy = policyOfDocument(readFileSync(index, 'utf8'))
        if (policy === null)
          throw new Error(
            `${index} carries no content security policy: build it again (npm run build)`,
          )
        seen = changed
        header = headerPolicy(policy)
        return header
      }
      try {
        current()
      } catch (error) {
        throw new Error(
          `Cannot serve the hosted build: ${error instanceof Error ? error.message : error}`,
        )
      }
      server.middlewares.use((_req, res, next) => {
        try {
          res.setHeader('Content-Security-Policy', current())
        } catch {
          // The build is being replaced; the last policy read still applies.
          res.setHeader('Content-Security-Policy', header)
        }
        next()
      })
    },
  }
}
