import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { build, preview, type InlineConfig } from 'vite'
import { contentPolicy } from './contentPolicyPlugin'
import { policyOfDocument, scriptHash } from './contentPolicy'

// A site of one page, built and served by Vite with the plugin, as the real
// one is.
const JSON_LD = '\n      {"@type": "WebSite", "url": "%VITE_SITE_URL%/"}\n    '

let root = ''
beforeEach(async () => {
  root = await mkdtemp(join(tmpdir(), 'velmo-policy-'))
  await writeFile(
    join(root, 'index.html'),
    `<!doctype html>\n<html>\n  <head>\n    <meta charset="UTF-8" />\n    <script type="application/ld+json">${JSON_LD}</script>\n  </head>\n  <body>\n    <script type="module" src="./main.js"></script>\n  </body>\n</html>\n`,
  )
  await writeFile(join(root, 'main.js'), 'document.body.append("hello")\n')
})
afterEach(async () => {
  vi.unstubAllEnvs()
  await rm(root, { recursive: true, force: true })
})

const config = (): InlineConfig => ({
  configFile: false,
  root,
  envDir: root,
  logLevel: 'silent',
  plugins: [contentPolicy()],
  build: { outDir: join(root, 'dist'), emptyOutDir: true },
  preview: { host: '127.0.0.1', port: 0 },
})

describe('the content policy plugin', () => {
  it('writes the policy of the built file into it, and the preview server sends it', async () => {
    // Build settings come from the environment before any .env file.
    vi.stubEnv('VITE_SITE_URL', 'https://chat.example.org')
    vi.stubEnv('VITE_ANALYTICS_SCRIPT_URL', 'https://stats.example.org/s.js')
    await build(config())
    const built = await readFile(join(root, 'dist', 'index.html'), 'utf8')
    const policy = policyOfDocument(built)!
    // The hash is of the block as the file holds it, with the setting filled in.
    const written = JSON_LD.replace('%VITE_SITE_URL%', 'https://chat.example.org')
    expect(built).toContain(written)
    expect(policy).toContain(
      `script-src 'self' 'wasm-unsafe-eval' ${scriptHash(written)} https://stats.example.org;`,
    )

    const server = await preview(config())
    try {
      const res = await fetch(server.resolvedUrls!.local[0]!)
      expect(res.headers.get('content-security-policy')).toBe(`${policy}; frame-ancestors 'self'`)
    } finally {
      await server.close()
    }
  })

  it('refuses to serve a build that carries no policy', async () => {
    await build({ ...config(), plugins: [] })
    await expect(preview(config())).rejects.toThrow(
      /carries no content security policy: build it again/,
    )
  })
})
