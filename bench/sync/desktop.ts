// The desktop app's runs: bench/shell/startup.sh starts the test-hook shell
// under Xvfb, once signing in on fresh data and then warm on the same data.
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import type { RegisteredUser } from '../../tests/support/synapse'
import { pageScript, runTimeoutMs, type EngineRuns, type Mode, type PageReport } from './startup'

interface ShellRuns {
  runs: { kind: string; startMs: number; report: PageReport }[]
  pssKb: number[]
  procs: number
}

export async function desktopRuns(
  user: RegisteredUser,
  rooms: number,
  warmRuns: number,
): Promise<EngineRuns> {
  // The cold run's script holds the password: it stays in a folder only we can read.
  const dir = mkdtempSync(join(tmpdir(), 'velmo-bench-startup-'))
  try {
    for (const mode of ['cold', 'warm', 'settled'] as Mode[]) {
      writeFileSync(join(dir, `${mode}.js`), pageScript(mode, user.password, rooms), {
        mode: 0o600,
      })
    }
    const run = promisify(execFile)('bench/shell/startup.sh', [dir], {
      env: {
        ...process.env,
        VELMO_BENCH_USER: user.username,
        WARM_RUNS: String(warmRuns),
        COLD_TIMEOUT_MS: String(runTimeoutMs('cold', rooms)),
        WARM_TIMEOUT_MS: String(runTimeoutMs('warm', rooms)),
      },
      maxBuffer: 64 * 1024 * 1024,
      // Every run may use its whole wait, and the shell is built first.
      timeout: runTimeoutMs('cold', rooms) + warmRuns * runTimeoutMs('warm', rooms) + 600_000,
      killSignal: 'SIGTERM',
    })
    const { stdout } = await run.catch((err: { stderr?: string; message: string }) => {
      // The message's first line names the command; the rest repeats standard error.
      throw new Error(
        `the desktop app's runs failed: ${err.message.split('\n')[0]}\n${(err.stderr ?? '').slice(-20_000)}`,
      )
    })
    const shell = JSON.parse(stdout.trim().split('\n').at(-1)!) as ShellRuns
    return {
      cold: shell.runs.find((r) => r.kind === 'cold')!.report,
      warm: shell.runs.filter((r) => r.kind !== 'cold'),
      pssKb: shell.pssKb,
      procs: shell.procs,
    }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}
