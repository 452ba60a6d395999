// Where start-up time and memory go with a 1,000-room account, in the desktop
// app (the test-hook shell under Xvfb) and in Chromium (the production build):
// warm starts timed step by step; the memory of each process tree taken apart
// by process and by kind of mapping, with no account, after a warm start and
// after opening 50 rooms in turn; the JavaScript heaps (JavaScriptCore's from
// its collection log, V8's by kind of object from a heap snapshot). Printed as
// tables; it fails on nothing but a start that never shows its list.
//   VELMO_MEMORY_ENGINES=desktop,chromium (default both); RUNS=3; OPEN_ROOMS=50;
//   VELMO_SHELL_BUILD: the shell's build folder (default build/shell, built here);
//   VELMO_APP_URL: a front end already served, to measure another build in Chromium
import { execFile } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { APP_URL, CHROMIUM_FLAGS, fillSignIn } from '../../tests/support/browser'
import { HS_URL } from '../../tests/support/synapse'
import { setup, teardown } from '../../tests/browser/globalSetup'
import { median } from '../ui/figures'
import { seed } from '../sync/seed'
import { writeSignInScript } from '../shell/signInScript'
import { summarise, type HeapRow, type HeapSnapshot } from './heapSnapshot'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const runs = Number(process.env.RUNS ?? 3)
const openRooms = Number(process.env.OPEN_ROOMS ?? 50)
const engines = (process.env.VELMO_MEMORY_ENGINES ?? 'desktop,chromium').split(',')
const STEPS = ['start-chat', 'store-ready', 'crypto-ready', 'prepared', 'list-painted', 'list-live']
const warmScript = readFileSync('bench/memory/warm.js', 'utf8')

interface ProcessMemory {
  pid: number
  name: string
  pssKb: number
  kinds: Record<string, number>
}

/** One JavaScriptCore heap (the page's, a worker's) as its collection log tells it. */
interface JscHeap {
  collections: number
  peakKb: number
  afterLastKb?: number
  afterLastFullKb?: number
}

/** Processor time of one process until the page's report, by thread. */
interface ProcessCpu {
  name: string
  mainMs: number
  allMs: number
  threads: Record<string, number>
}

interface Start {
  kind: 'bare' | 'cold' | 'warm' | 'open'
  /** Milliseconds from the process start (desktop) or the navigation (Chromium) to each step. */
  steps: Record<string, number | undefined>
  memory: ProcessMemory[]
  jscHeaps?: JscHeap[]
  cpu?: ProcessCpu[]
  v8?: { usedBytes: number; total: number; rows: HeapRow[] }
}

interface PageReport {
  done: boolean
  timeOrigin: number
  marks: Record<string, number | undefined>
  rows: number
}

const run = promisify(execFile)
let context: BrowserContext | null = null
let profileDir: string | null = null

beforeAll(async () => {
  if (engines.includes('chromium')) await setup()
})
afterAll(async () => {
  await context?.close()
  if (profileDir) rmSync(profileDir, { recursive: true, force: true })
  if (engines.includes('chromium')) await teardown()
})

function stepsOf(page: PageReport, since: number): Start['steps'] {
  const steps: Start['steps'] = {}
  for (const step of STEPS) {
    const at = page.marks[step]
    steps[step] = at === undefined ? undefined : page.timeOrigin + at - since
  }
  return steps
}

async function desktopRuns(user: { username: string; password: string }): Promise<Start[]> {
  const dir = mkdtempSync(join(tmpdir(), 'velmo-bench-memory-'))
  try {
    const signIn = writeSignInScript(dir, user.password)
    const shell = process.env.VELMO_SHELL_BUILD ? [process.env.VELMO_SHELL_BUILD] : []
    const { stdout } = await run(
      'bench/memory/desktop.sh',
      [signIn, 'bench/memory/warm.js', ...shell],
      {
        env: {
          ...process.env,
          VELMO_BENCH_USER: user.username,
          RUNS: String(runs),
          OPEN_ROOMS: String(openRooms),
        },
        maxBuffer: 64 * 1024 * 1024,
      },
    )
    return stdout
      .trim()
      .split('\n')
      .filter((line) => line.startsWith('{'))
      .map((line) => {
        const r = JSON.parse(line) as {
          kind: Start['kind']
          startedAtUnixMs: number
          page: PageReport
          scriptError?: string
          memory: { processes: ProcessMemory[] }
          jsHeaps: JscHeap[]
          cpu: { processes: ProcessCpu[] }
        }
        const timed = r.kind === 'warm' || r.kind === 'open'
        if (timed) expect(r.page?.done, JSON.stringify(r.scriptError ?? r.page)).toBe(true)
        return {
          kind: r.kind,
          steps: timed ? stepsOf(r.page, r.startedAtUnixMs) : {},
          memory: r.memory.processes,
          jscHeaps: r.jsHeaps,
          cpu: r.cpu.processes,
        }
      })
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

/** The browser's own process: the one started on our profile without a --type. */
function browserPid(dir: string): number {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')
      if (args.some((a) => a.includes(dir)) && !args.some((a) => a.startsWith('--type='))) {
        return Number(entry)
      }
    } catch {
      // gone meanwhile
    }
  }
  throw new Error(`no Chromium process for ${dir}`)
}

async function treeMemory(pid: number): Promise<ProcessMemory[]> {
  const { stdout } = await run('python3', ['bench/memory/smaps.py', String(pid)], {
    maxBuffer: 16 * 1024 * 1024,
  })
  return (JSON.parse(stdout) as { processes: ProcessMemory[] }).processes
}

async function pageRun(page: Page, open: number): Promise<PageReport> {
  const body = warmScript.replace('__OPEN_ROOMS__', String(open))
  return page.evaluate(`(async () => {\n${body}\n})()`) as Promise<PageReport>
}

/** V8's heap after a full collection, by kind of object. */
async function v8HeapOf(page: Page): Promise<Start['v8']> {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('HeapProfiler.enable')
  await cdp.send('HeapProfiler.collectGarbage')
  const usage = await cdp.send('Runtime.getHeapUsage')
  const chunks: string[] = []
  cdp.on('HeapProfiler.addHeapSnapshotChunk', ({ chunk }) => chunks.push(chunk))
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false })
  await cdp.detach()
  const { total, rows } = summarise(JSON.parse(chunks.join('')) as HeapSnapshot)
  return { usedBytes: usage.usedSize, total, rows: rows.slice(0, 20) }
}

async function chromiumRuns(user: { username: string; password: string }): Promise<Start[]> {
  profileDir = mkdtempSync(join(tmpdir(), 'velmo-chromium-memory-'))
  context = await chromium.launchPersistentContext(profileDir, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: CHROMIUM_FLAGS,
    viewport: { width: 1400, height: 1000 },
  })
  const page = context.pages()[0] ?? (await context.newPage())
  const pid = browserPid(profileDir)
  await page.goto(`${APP_URL}/login`)
  await page.waitForTimeout(3000)
  const starts: Start[] = [{ kind: 'bare', steps: {}, memory: await treeMemory(pid) }]
  await fillSignIn(page, HS_URL, user.username, user.password)
  await page.keyboard.press('Enter')
  await page.waitForFunction(
    () => performance.getEntriesByName('velmo:list-live').length > 0,
    null,
    {
      timeout: 240_000,
    },
  )
  // The first sync is saved right after it is processed.
  await page.waitForTimeout(5000)
  for (let i = 0; i < runs + (openRooms > 0 ? 1 : 0); i++) {
    const opening = i === runs
    await run('bench/quiet-homeserver.sh', [])
    const since = Date.now()
    await page.goto(`${APP_URL}/`)
    const report = await pageRun(page, opening ? openRooms : 0)
    expect(report.done, JSON.stringify(report.marks)).toBe(true)
    // Sampled as in the desktop app: a few seconds after the report, and
    // before the heap snapshot collects the garbage.
    await page.waitForTimeout(3000)
    const start: Start = {
      kind: opening ? 'open' : 'warm',
      steps: stepsOf(report, since),
      memory: await treeMemory(pid),
    }
    // One snapshot after start-up and one after opening rooms: each takes a while.
    if (i === runs - 1 || opening) start.v8 = await v8HeapOf(page)
    starts.push(start)
  }
  return starts
}

const mib = (kb: number) => (kb / 1024).toFixed(0)
const sec = (ms: number | undefined) => (ms === undefined ? '–' : `${(ms / 1000).toFixed(2)} s`)
const medianOf = (xs: (number | undefined)[]) => {
  const known = xs.filter((x): x is number => x !== undefined)
  return known.length ? median(known) : undefined
}

function stepTable(starts: Start[]): string[] {
  const warm = starts.filter((x) => x.kind === 'warm')
  const lines = [
    `  warm start, median of ${warm.length}, from the process start (desktop) or navigation:`,
  ]
  let previous: number | undefined
  for (const step of STEPS) {
    const at = medianOf(warm.map((w) => w.steps[step]))
    const delta = at !== undefined && previous !== undefined ? `  (+${sec(at - previous)})` : ''
    lines.push(`    → ${step.padEnd(13)} ${sec(at).padStart(8)}${delta}`)
    if (at !== undefined) previous = at
  }
  lines.push(
    `    each start, → list-live: ${warm.map((w) => sec(w.steps['list-live'])).join(', ')}`,
  )
  return lines
}

/** Processes and kinds of mapping down the side; no account, warm, rooms opened across. */
function memoryTable(columns: [string, ProcessMemory[] | undefined][]): string[] {
  const present = columns.filter((c): c is [string, ProcessMemory[]] => c[1] !== undefined)
  const total = (m: ProcessMemory[]) => m.reduce((n, p) => n + p.pssKb, 0)
  // Processes of a kind are summed (Chromium's several renderers and utilities).
  const byName = (m: ProcessMemory[]) => {
    const names = new Map<string, { pssKb: number; kinds: Record<string, number> }>()
    for (const p of m) {
      const entry = names.get(p.name) ?? { pssKb: 0, kinds: {} }
      entry.pssKb += p.pssKb
      for (const [kind, kb] of Object.entries(p.kinds))
        entry.kinds[kind] = (entry.kinds[kind] ?? 0) + kb
      names.set(p.name, entry)
    }
    return names
  }
  const named = present.map(([, m]) => byName(m))
  const cell = (kb: number | undefined) => (kb === undefined ? '–' : mib(kb)).padStart(12)
  const lines = [
    `  PSS, MiB${' '.repeat(38)}${present.map(([title]) => title.padStart(12)).join('')}`,
    `  ${'whole process tree'.padEnd(44)}${present.map(([, m]) => cell(total(m))).join('')}`,
  ]
  const last = named.at(-1)!
  for (const [name, entry] of [...last.entries()].sort((a, b) => b[1].pssKb - a[1].pssKb)) {
    if (entry.pssKb < 4096) continue
    lines.push(
      `  ${name.slice(0, 44).padEnd(44)}${named.map((n) => cell(n.get(name)?.pssKb)).join('')}`,
    )
    for (const [kind, kb] of Object.entries(entry.kinds).sort((a, b) => b[1] - a[1])) {
      if (kb < 2048) continue
      lines.push(
        `    ${kind.padEnd(42)}${named.map((n) => cell(n.get(name)?.kinds[kind])).join('')}`,
      )
    }
  }
  return lines
}

function jscTable(starts: Start[]): string[] {
  const lines = [
    '  JavaScriptCore heaps (from its collection log), MiB: largest before a collection / after the last one / after the last full one',
  ]
  for (const start of starts.filter((x) => x.kind !== 'cold' && x.jscHeaps?.length)) {
    const heaps = [...start.jscHeaps!].sort((a, b) => b.peakKb - a.peakKb)
    const text = heaps.map(
      (h) =>
        `${mib(h.peakKb)} / ${h.afterLastKb ? mib(h.afterLastKb) : '–'} / ${h.afterLastFullKb ? mib(h.afterLastFullKb) : '–'}`,
    )
    lines.push(
      `    ${start.kind.padEnd(6)} page: ${text[0]}${text.length > 1 ? `; others: ${text.slice(1).join('; ')}` : ''}`,
    )
  }
  return lines
}

/** The web process's processor time over a warm start, its own thread apart. */
function cpuTable(starts: Start[]): string[] {
  const warm = starts.filter((x) => x.kind === 'warm' && x.cpu)
  const web = warm.map((w) => w.cpu!.find((p) => p.name.includes('WebProcess')))
  const at = (pick: (p: ProcessCpu) => number) =>
    sec(medianOf(web.map((p) => (p ? pick(p) : undefined))))
  const names = [...new Set(web.flatMap((p) => Object.keys(p?.threads ?? {})))]
  const others = names
    .map((name) => [name, medianOf(web.map((p) => p?.threads[name] ?? 0)) ?? 0] as const)
    .filter(([, ms]) => ms >= 100)
    .sort((a, b) => b[1] - a[1])
  return [
    `  web process's processor time until the list is live, median: ${at((p) => p.allMs)} in all, ${at((p) => p.mainMs)} on its main thread`,
    `    by thread: ${others.map(([name, ms]) => `${name} ${sec(ms)}`).join(', ')}`,
  ]
}

function v8Table(title: string, heap: NonNullable<Start['v8']>): string[] {
  const lines = [
    `  V8 heap ${title}, after a full collection: ${mib(heap.usedBytes / 1024)} MiB used; own sizes by kind of object:`,
  ]
  for (const row of heap.rows) {
    const share = `${Math.round((100 * row.bytes) / heap.total)}%`
    lines.push(
      `    ${row.what.slice(0, 44).padEnd(44)} ${(row.bytes / 1024 / 1024).toFixed(1).padStart(6)} MiB ${share.padStart(4)}  ${row.count} objects`,
    )
  }
  return lines
}

function report(name: string, starts: Start[]): string[] {
  const bare = starts.find((x) => x.kind === 'bare')
  const warm = starts.filter((x) => x.kind === 'warm').at(-1)
  const opened = starts.find((x) => x.kind === 'open')
  const lines = [name, ...stepTable(starts)]
  if (starts.some((x) => x.cpu)) lines.push(...cpuTable(starts))
  lines.push(
    ...memoryTable([
      ['no account', bare?.memory],
      ['warm start', warm?.memory],
      [`${openRooms} opened`, opened?.memory],
    ]),
  )
  if (starts.some((x) => x.jscHeaps?.length)) lines.push(...jscTable(starts))
  if (warm?.v8) lines.push(...v8Table('after a warm start', warm.v8))
  if (opened?.v8) lines.push(...v8Table(`after opening ${openRooms} rooms`, opened.v8))
  return lines
}

it('takes apart start-up time and memory with 1,000 rooms', async () => {
  const user = await seed()
  const results: Record<string, Start[]> = {}
  if (engines.includes('desktop'))
    results['desktop app (WebKitGTK, Xvfb)'] = await desktopRuns(user)
  if (engines.includes('chromium')) results['Chromium (hosted build)'] = await chromiumRuns(user)
  const lines = [`memory bench: 1,000-room account, ${runs} warm starts per engine`]
  for (const [name, starts] of Object.entries(results)) lines.push('', ...report(name, starts))
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'memory.txt'), lines.join('\n') + '\n')
  writeFileSync(join(out, 'memory-raw.json'), JSON.stringify(results))
})
