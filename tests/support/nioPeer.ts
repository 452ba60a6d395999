// The independent peer (tests/interop/nio_peer.py: matrix-nio with libolm)
// run beside a test, with what it reports line by line.
import { spawn } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { HS_URL, type RegisteredUser } from './synapse'

const SCRIPT = fileURLToPath(new URL('../interop/nio_peer.py', import.meta.url))

export interface NioPeer {
  /** The steps reported so far ({ step: "ready" | "received" | "sent" | …, … }). */
  lines: Record<string, unknown>[]
  step(name: string): Record<string, unknown> | undefined
  /** The exit code, once the peer is done. */
  exited: Promise<number>
  stop(): void
}

/**
 * Joins the room as the user, waits for `expect` and answers it with
 * `reply` once it has read it.
 */
export function startNioPeer(
  user: RegisteredUser,
  roomId: string,
  expect: string,
  reply: string,
): NioPeer {
  const child = spawn('/usr/bin/python3', [
    SCRIPT,
    HS_URL,
    user.userId,
    user.password,
    roomId,
    expect,
    reply,
    'after',
  ])
  const lines: Record<string, unknown>[] = []
  let partial = ''
  child.stdout.setEncoding('utf8').on('data', (chunk: string) => {
    const parts = (partial + chunk).split('\n')
    partial = parts.pop() ?? ''
    for (const line of parts.filter(Boolean)) lines.push(JSON.parse(line))
  })
  const exited = new Promise<number>((resolve) => child.on('exit', (code) => resolve(code ?? 1)))
  return {
    lines,
    step: (name) => lines.find((l) => l.step === name),
    exited,
    stop: () => child.kill(),
  }
}
