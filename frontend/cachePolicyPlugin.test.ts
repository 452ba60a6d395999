import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { preview, type PreviewServer } from 'vite'
import { cachePolicy, KEPT_FOR_A_YEAR } from './cachePolicyPlugin'

// A built site served by Vite's preview server with the plugin, as the hosted
// one is: files named by their content are kept, the rest asked for again.
let root = ''
let server: PreviewServer
let base = ''
beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'velmo-cache-'))
  const dist = join(root, 'dist')
  await mkdir(join(dist, 'assets'), { recursive: true })
  await writeFile(join(dist, 'index.html'), '<!doctype html><title>t</title>\n')
  await writeFile(join(dist, 'assets', 'index-Dp9AiWFK.js'), 'export {}\n')
  await writeFile(join(dist, 'assets', 'notes.txt'), 'not named by its content\n')
  await writeFile(join(dist, 'icon-192.png'), 'png')
  server = await preview({
    configFile: false,
    root,
    logLevel: 'silent',
    plugins: [cachePolicy()],
    build: { outDir: dist },
    preview: { host: '127.0.0.1', port: 0 },
  })
  base = server.resolvedUrls!.local[0]!.replace(/\/$/, '')
})
afterAll(async () => {
  await server?.close()
  await rm(root, { recursive: true, force: true })
})

describe('the cache policy of the hosted site', () => {
  it.each([
    ['a hashed script', '/assets/index-Dp9AiWFK.js', KEPT_FOR_A_YEAR],
    ['a hashed script asked with a query', '/assets/index-Dp9AiWFK.js?v=1', KEPT_FOR_A_YEAR],
    ['the index', '/', 'no-cache'],
    ['an icon', '/icon-192.png', 'no-cache'],
    ['an asset not named by its content', '/assets/notes.txt', 'no-cache'],
  ])('%s', async (_name, path, expected) => {
    const res = await fetch(base + path)
    expect(res.status).toBe(200)
    expect(res.headers.get('cache-control')).toBe(expected)
  })
})
