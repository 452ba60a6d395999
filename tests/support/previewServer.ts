// Starts the preview server the browser tests run against, and makes sure it
// serves this checkout's build: a run must stop and say why, rather than test
// whatever else answers on the port or an index left over from another build.
import { spawn } from 'node:child_process'
import { readdir, readFile, stat } from 'node:fs/promises'
import { createServer } from 'node:net'
import { join } from 'node:path'

/** Fails unless nothing listens on the port, so a server left running is never tested by mistake. */
export async function assertPortFree(host: string, port: number): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const probe = createServer()
    probe.once('error', (err: NodeJS.ErrnoException) =>
      reject(
        err.code === 'EADDRINUSE'
          ? new Error(
              `Port ${port} on ${host} is already taken, perhaps by a preview of another build: ` +
                'stop that server (or set VELMO_APP_URL to test a server of your choice)',
            )
          : err,
      ),
    )
    probe.listen({ host, port, exclusive: true }, () => probe.close(() => resolve()))
  })
}

// The newest file at a path (a folder's files, or the file itself), leaving
// out tests, which are not part of the build; null when nothing is there.
async function newestFile(path: string): Promise<{ path: string; mtimeMs: number } | null> {
  const info = await stat(path).catch(() => null)
  if (!info) return null
  if (!info.isDirectory()) return { path, mtimeMs: info.mtimeMs }
  let newest: { path: string; mtimeMs: number } | null = null
  for (const entry of await readdir(path, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile() || /\.test\.ts$/.test(entry.name)) continue
    const file = join(entry.parentPath, entry.name)
    const { mtimeMs } = await stat(file)
    if (!newest || mtimeMs > newest.mtimeMs) newest = { path: file, mtimeMs }
  }
  return newest
}

/**
 * Fails when the built index is missing (never built, or a failed build that
 * emptied the folder) or older than a file it is built from.
 */
export async function assertBuildCurrent(index: string, sources: readonly string[]): Promise<void> {
  const built = await stat(index).catch(() => null)
  if (!built) throw new Error(`${index} is missing: build the front end first (npm run build)`)
  for (const source of sources) {
    const newest = await newestFile(source)
    if (newest && newest.mtimeMs > built.mtimeMs)
      throw new Error(
        `${index} is older than ${newest.path}: build the front end again (npm run build)`,
      )
  }
}

export interface PreviewOptions {
  command: string
  args: readonly string[]
  /** Where the server answers once it is up. */
  url: string
  /** The built index it must serve at its root. */
  index: string
  timeoutMs?: number
}

export interface RunningPreview {
  stop(): void
}

/**
 * Starts the server in a process group of its own and waits until it serves
 * the given index at its root. Fails, with the server's own output, when it
 * exits first, does not come up in time, or serves another index.
 */
export async function startPreview(options: PreviewOptions): Promise<RunningPreview> {
  const { command, args, url, index, timeoutMs = 30_000 } = options
  const expected = await readFile(index)
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], detached: true })
  let output = ''
  const keep = (chunk: Buffer) => {
    output = (output + chunk.toString()).slice(-4000)
  }
  child.stdout.on('data', keep)
  child.stderr.on('data', keep)
  const stop = () => {
    try {
      if (child.pid && child.exitCode === null) process.kill(-child.pid, 'SIGTERM')
    } catch {
      // Already gone.
    }
  }
  const said = () => (output.trim() ? `; it said:\n${output.trim()}` : '')
  let failure: Error | null = null
  child.once(
    'error',
    (err) => (failure ??= new Error(`${command} could not start: ${err.message}`)),
  )
  child.once('exit', (code, signal) => {
    failure ??= new Error(
      `The preview server exited (${signal ?? `code ${code}`}) before serving ${url}${said()}`,
    )
  })

  const end = Date.now() + timeoutMs
  let served: Buffer | null = null
  while (!served) {
    if (failure) throw failure
    if (Date.now() > end) {
      stop()
      throw new Error(`The preview server did not answer on ${url} within ${timeoutMs} ms${said()}`)
    }
    try {
      const res = await fetch(url)
      if (res.ok) served = Buffer.from(await res.arrayBuffer())
    } catch {
      // Not listening yet.
    }
    if (!served) await new Promise((r) => setTimeout(r, 100))
  }
  if (failure) throw failure
  if (!served.equals(expected)) {
    stop()
    throw new Error(`${url} serves another index than ${index}: is another build being served?`)
  }
  return { stop }
}
