// Memory of the desktop app with the main screen open on a 500-room account:
// the test-hook shell under Xvfb signs in over the homeserver's TLS listener
// (bench/shell/main-screen.sh), and the figure is the PSS of the shell and
// its WebKit processes together. Printed beside its target; it does not fail
// on a figure over it.
import { execFile } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { expect, it } from 'vitest'
import { seed } from '../sync/seed'
import { writeSignInScript } from '../shell/signInScript'

const ROOMS = 500
const PSS_TARGET_MIB = 300
const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'

interface ShellRun {
  procs: number
  pssKb: number[]
  page: { shown?: boolean; signedInMs?: number; rows?: number; error?: string | null } | null
  scriptError?: string
}

it('measures the desktop app with the main screen open on 500 rooms', async () => {
  const user = await seed(ROOMS)
  // The page script holds the password: it stays in a folder only we can read.
  const dir = mkdtempSync(join(tmpdir(), 'velmo-bench-shell-'))
  try {
    const script = writeSignInScript(dir, user.password, 'main-screen.js')
    const { stdout } = await promisify(execFile)('bench/shell/main-screen.sh', [script], {
      env: { ...process.env, VELMO_BENCH_USER: user.username },
      maxBuffer: 16 * 1024 * 1024,
    })
    const run = JSON.parse(stdout.trim().split('\n').at(-1)!) as ShellRun
    expect(run.page?.shown, JSON.stringify(run.page ?? run.scriptError)).toBe(true)
    const mib = run.pssKb.map((kb) => kb / 1024)
    const settled = mib.at(-1)!
    const report = [
      `desktop shell bench: ${ROOMS}-room account, signed in under Xvfb, main screen open ` +
        `(${run.page!.rows} sidebar rows; sign-in → complete list ${((run.page!.signedInMs ?? 0) / 1000).toFixed(1)} s)`,
      `PSS of the process tree (${run.procs} processes): ${settled.toFixed(1)} MiB ` +
        `(samples 2 s apart: ${mib.map((x) => x.toFixed(1)).join(', ')}) ` +
        `[target ≤ ${PSS_TARGET_MIB} MiB: ${settled <= PSS_TARGET_MIB ? 'ok' : 'OVER'}]`,
    ].join('\n')
    mkdirSync(out, { recursive: true })
    writeFileSync(join(out, 'ui-shell.txt'), report + '\n')
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
})
