// Serves the production build the way the hosted site does, for the whole
// browser run. The build itself is made by the test script beforehand.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync } from 'node:fs'
import { APP_URL } from '../support/browser'

let server: ChildProcess | null = null

async function waitFor(url: string, ms: number): Promise<void> {
  const end = Date.now() + ms
  while (Date.now() < end) {
    try {
      if ((await fetch(url)).ok) return
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 200))
  }
  throw new Error(`${url} did not come up`)
}

export async function setup(): Promise<void> {
  if (!existsSync('dist/web/index.html'))
    throw new Error('Build the front end first (npm run build)')
  if (process.env.VELMO_APP_URL) return
  server = spawn(
    'npx',
    [
      'vite',
      'preview',
      '--config',
      'frontend/vite.config.ts',
      '--host',
      '127.0.0.1',
      '--port',
      '4173',
      '--strictPort',
    ],
    { stdio: 'ignore', detached: true },
  )
  await waitFor(APP_URL, 30_000)
}

export async function teardown(): Promise<void> {
  try {
    if (server?.pid) process.kill(-server.pid, 'SIGTERM')
  } catch {
    // Already gone.
  }
}
