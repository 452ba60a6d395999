import { mkdtemp, rm, utimes, writeFile, mkdir } from 'node:fs/promises'
import { createServer, type Server } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { assertBuildCurrent, assertPortFree, startPreview } from './previewServer'

const HOST = '127.0.0.1'
const held: Server[] = []

/** Listens on a free port of the given address, as another preview would. */
async function holdPort(address: string): Promise<number> {
  const server = createServer()
  held.push(server)
  await new Promise<void>((r) => server.listen(0, address, r))
  return (server.address() as { port: number }).port
}

async function freePort(): Promise<number> {
  const server = createServer()
  await new Promise<void>((r) => server.listen(0, HOST, r))
  const { port } = server.address() as { port: number }
  await new Promise((r) => server.close(r))
  return port
}

afterEach(async () => {
  for (const server of held.splice(0)) await new Promise((r) => server.close(r))
})

describe('the port check', () => {
  it.each([
    ['the same address', HOST],
    ['every address', '0.0.0.0'],
  ])('refuses a port held by a server on %s, saying so', async (_, address) => {
    const port = await holdPort(address)
    await expect(assertPortFree(HOST, port)).rejects.toThrow(
      `Port ${port} on ${HOST} is already taken`,
    )
  })

  it('passes a port nothing listens on', async () => {
    await expect(assertPortFree(HOST, await freePort())).resolves.toBeUndefined()
  })
})

let dir = ''
beforeEach(async () => {
  dir = await mkdtemp(join(tmpdir(), 'velmo-preview-'))
})
afterEach(async () => {
  await rm(dir, { recursive: true, force: true })
})

describe('the build check', () => {
  const at = (seconds: number) => new Date(1_700_000_000_000 + seconds * 1000)

  async function layout(indexAt: number | null, sourceAt: number, name = 'main.ts') {
    await mkdir(join(dir, 'src', 'deep'), { recursive: true })
    const source = join(dir, 'src', 'deep', name)
    await writeFile(source, 'x')
    await utimes(source, at(sourceAt), at(sourceAt))
    const index = join(dir, 'index.html')
    if (indexAt !== null) {
      await writeFile(index, '<html>')
      await utimes(index, at(indexAt), at(indexAt))
    }
    return { index, sources: [join(dir, 'src'), join(dir, '.env.local')] }
  }

  it.each([
    ['no build at all', null, 0, 'main.ts', /index\.html is missing: build the front end first/],
    ['a source edited after the build', 10, 20, 'main.ts', /is older than .*deep\/main\.ts/],
    ['a build newer than every source', 20, 10, 'main.ts', null],
    ['only a test edited after the build', 10, 20, 'main.test.ts', null],
  ])('%s', async (_, indexAt, sourceAt, name, failure) => {
    const { index, sources } = await layout(indexAt, sourceAt, name)
    const checked = assertBuildCurrent(index, sources)
    if (failure) await expect(checked).rejects.toThrow(failure)
    else await expect(checked).resolves.toBeUndefined()
  })
})

describe('starting the preview server', () => {
  // A stand-in server: node serving a body given on its command line.
  const serving = (port: number, body: string) => [
    '-e',
    `require('http').createServer((q, r) => r.end(${JSON.stringify(body)})).listen(${port}, '${HOST}')`,
  ]

  async function start(args: string[], port: number, timeoutMs = 10_000) {
    const index = join(dir, 'index.html')
    await writeFile(index, '<html>this build</html>')
    return startPreview({
      command: process.execPath,
      args,
      url: `http://${HOST}:${port}`,
      index,
      timeoutMs,
    })
  }

  it.each([
    [
      'exits first, with its own words',
      () => ['-e', 'console.error("Port is already in use"); process.exit(1)'],
      /exited \(code 1\) before serving .*\n.*Port is already in use/,
    ],
    [
      'serves another index',
      (port: number) => serving(port, '<html>an old build</html>'),
      /serves another index than .*index\.html/,
    ],
    [
      'never answers',
      () => ['-e', 'setInterval(() => {}, 1000)'],
      /did not answer on .* within 1500 ms/,
    ],
  ])('fails when the server %s', async (_, args, failure) => {
    const port = await freePort()
    await expect(start(args(port), port, 1500)).rejects.toThrow(failure)
  })

  it('passes when the server serves this build, and stops it', async () => {
    const port = await freePort()
    const preview = await start(serving(port, '<html>this build</html>'), port)
    preview.stop()
    // The port is let go once the server has gone.
    await expect
      .poll(() =>
        assertPortFree(HOST, port).then(
          () => 'free',
          () => 'held',
        ),
      )
      .toBe('free')
  })
})
