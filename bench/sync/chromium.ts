// The production build in Chromium, run the way the desktop app is: a browser
// process signs in on a fresh persistent profile, then a fresh browser
// process is launched on the same profile for each warm start and opens the
// app; the launch is the process start.
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type BrowserContext } from 'playwright-core'
import { APP_URL, CHROMIUM_FLAGS } from '../../tests/support/browser'
import { HS_URL, type RegisteredUser } from '../../tests/support/synapse'
import { pageScript, type EngineRuns, type Mode, type PageReport, type StartRun } from './startup'

const SAMPLES = 3

const childPids = (pid: number): number[] => {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
      .split(/\s+/)
      .filter(Boolean)
      .map(Number)
  } catch {
    return []
  }
}

/** Sum of PSS over the browser and every process under it (lib.sh's tree_pss_kb). */
function treePssKb(pid: number): { kb: number; procs: number } {
  const out = execFileSync(
    'bash',
    ['-c', '. bench/shell/lib.sh && tree_pss_kb "$1"', '_', String(pid)],
    {
      encoding: 'utf8',
    },
  )
  const [kb, procs] = out.trim().split(/\s+/).map(Number)
  return { kb: kb!, procs: procs! }
}

interface Launched {
  context: BrowserContext
  startMs: number
  pid: number
  /** The page's console and uncaught errors, shown when a run fails. */
  log: string[]
}

async function launch(profileDir: string): Promise<Launched> {
  execFileSync('bench/quiet-homeserver.sh', { stdio: 'inherit' })
  const before = new Set(childPids(process.pid))
  const startMs = Date.now()
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: CHROMIUM_FLAGS,
    viewport: { width: 1200, height: 800 },
  })
  const pid = childPids(process.pid).find((p) => !before.has(p))
  if (pid === undefined) {
    await context.close()
    throw new Error('cannot tell which process is the browser just launched')
  }
  const log: string[] = []
  context.on('console', (msg) => log.push(`${msg.type()}: ${msg.text()}`))
  context.on('weberror', (err) => log.push(`uncaught: ${err.error().message}`))
  return { context, startMs, pid, log }
}

async function runPage(launched: Launched, path: string, script: string): Promise<PageReport> {
  const { context, log } = launched
  const page = context.pages()[0] ?? (await context.newPage())
  await page.goto(APP_URL + path)
  const report = (await page.evaluate(`(async () => {\n${script}\n})()`)) as PageReport & {
    error?: string
  }
  if (report.error) {
    throw new Error(
      `Chromium: ${report.error}\n${JSON.stringify(report)}\npage log:\n${log.slice(-80).join('\n')}`,
    )
  }
  return report
}

export async function chromiumRuns(
  user: RegisteredUser,
  rooms: number,
  warmRuns: number,
): Promise<EngineRuns> {
  const profileDir = await mkdtemp(join(tmpdir(), 'velmo-bench-chromium-'))
  const script = (mode: Mode) => pageScript(mode, user.password, rooms)
  let open: Launched | null = null
  try {
    open = await launch(profileDir)
    const hs = encodeURIComponent(HS_URL)
    const cold = await runPage(open, `/login?hs=${hs}&user=${user.username}`, script('cold'))
    await open.context.close()
    const warm: StartRun[] = []
    const pssKb: number[] = []
    let procs = 0
    for (let i = 0; i < warmRuns; i++) {
      const last = i === warmRuns - 1
      open = await launch(profileDir)
      const report = await runPage(open, '/', script(last ? 'settled' : 'warm'))
      warm.push({ startMs: open.startMs, report })
      for (let s = 0; last && s < SAMPLES; s++) {
        await new Promise((r) => setTimeout(r, 2000))
        const sample = treePssKb(open.pid)
        pssKb.push(sample.kb)
        procs = sample.procs
      }
      await open.context.close()
    }
    open = null
    return { cold, warm, pssKb, procs }
  } finally {
    await open?.context.close()
    await rm(profileDir, { recursive: true, force: true })
  }
}
