// What the start-up bench measures in each engine, and how its figures are
// worked out and printed. The page side is bench/sync/startup-page.js, the
// same text in the desktop app and in Chromium.
import { readFileSync } from 'node:fs'
import { median } from '../ui/figures'
import { timeOpen } from './timeOpen'
import { HS_URL, type RegisteredUser } from '../../tests/support/synapse'

/** The app's marks on the page's timeline, in the order of a start. */
export const STEPS = [
  'page-begins',
  'document-parsed',
  'app-start',
  'lists-asked',
  'start-chat',
  'store-ready',
  'crypto-ready',
  'prepared',
  'rooms-listed',
  'list-painted',
  'list-live',
] as const
export type Step = (typeof STEPS)[number]

/** One request as the engine's Resource Timing saw it (times in ms on the page's clock). */
export interface RequestEntry {
  url: string
  startTime: number
  duration: number
  transferSize: number
  encodedBodySize: number
  decodedBodySize: number
}

/** What the page script answers. */
export interface PageReport {
  timeOrigin: number
  /** The app's own files: path, start and end on the page's clock, decoded size. */
  files?: { path: string; start: number; end: number; size: number }[]
  signInAt?: number
  marks: Partial<Record<Step, number>>
  rows: number
  /** When this start's list was painted (its mark, while later starts can add others). */
  painted: number
  /** Requests to the homeserver open between sign-in (or the page's start) and the painted list. */
  requests: { path: string; start: number; end: number; longPoll: boolean }[]
  firstSync?: RequestEntry
  repairWatched: boolean
  repairSent: boolean
  /** How long the page waited for the repair's answer once it was sent. */
  repairWaitedMs?: number
  repair?: RequestEntry
}

/** A start of the app: when its process was started (Unix ms) and what the page saw. */
export interface StartRun {
  startMs: number
  report: PageReport
}

export interface EngineRuns {
  cold: PageReport
  /** In order; the last one waited for the unread repair and was held while its memory was sampled. */
  warm: StartRun[]
  pssKb: number[]
  procs: number
}

export type Mode = 'cold' | 'warm' | 'settled'

const TEMPLATE = 'bench/sync/startup-page.js'

// How long the page waits for each step: a cold first sync of a large account
// keeps the server busy for minutes.
const waitMs = (mode: Mode, rooms: number) =>
  (mode === 'cold' ? 60_000 : 30_000) * Math.max(1, rooms / 1000)

/** When to give up on a run: the page's waits one after another, and its start. */
export const runTimeoutMs = (mode: Mode, rooms: number) => 4 * waitMs(mode, rooms) + 60_000

/** The page script for one kind of run; holds the password for a cold one. */
export function pageScript(mode: Mode, password: string, rooms: number): string {
  const settings = {
    mode: mode === 'cold' ? 'cold' : 'warm',
    password: mode === 'cold' ? password : '',
    timeoutMs: waitMs(mode, rooms),
    // The first warm runs only need the start; the others wait for the app's
    // work after its first sync, so the next start finds it saved.
    repair: mode !== 'warm',
    settleMs: 3000,
    steps: STEPS,
  }
  return readFileSync(TEMPLATE, 'utf8').replace('__SETTINGS__', () => JSON.stringify(settings))
}

/** The repair's response size: the engine's, or, when it hides it, the same request replayed. */
export async function repairBytes(
  repair: RequestEntry,
  user: RegisteredUser,
): Promise<{ bytes: number; replayed: boolean }> {
  if (repair.encodedBodySize > 0) return { bytes: repair.encodedBodySize, replayed: false }
  // Across origins without Timing-Allow-Origin the engine reports no sizes.
  const response = await fetch(HS_URL + repair.url, {
    headers: { Authorization: `Bearer ${user.accessToken}` },
  })
  return { bytes: (await response.arrayBuffer()).byteLength, replayed: true }
}

export interface Figures {
  rows: number
  /** Sign-in → list painted, and the same less the time waited on the server. */
  cold: { painted: number; server: number; client: number; firstSync?: number }
  /** Process start → each mark, median over the warm runs. */
  warm: Partial<Record<Step, number>>
  warmRuns: number[]
  /** Time waited on the server before the list was painted, median over the warm runs. */
  warmServer: number
  pssMiB: number
  pssSamplesMiB: number[]
  procs: number
  repair?: Repair
}

/** The unread repair as measured; or sent and still unanswered when the page stopped waiting. */
type Repair =
  | { duration: number; bytes: number; replayed: boolean }
  | { unansweredAfterMs: number }
  | 'not sent'

/** Time with a request to the homeserver open, from sign-in (or the page's start) to the list painted. */
function waitedOnServer(report: PageReport): number {
  // A long poll still open when the list was painted was waiting for news, not working.
  const spans = report.requests
    .filter((r) => !(r.longPoll && r.end > report.painted))
    .map((r) => [r.start, r.end] as [number, number])
  return timeOpen(spans, report.signInAt ?? 0, report.painted)
}

function medianOf(values: (number | undefined)[]): number | undefined {
  const known = values.filter((v) => v !== undefined)
  return known.length ? median(known) : undefined
}

export async function figuresOf(runs: EngineRuns, user: RegisteredUser): Promise<Figures> {
  const { cold } = runs
  const painted = cold.painted - cold.signInAt!
  const server = waitedOnServer(cold)
  const sinceStart = (run: StartRun, step: Step) => {
    const at = run.report.marks[step]
    return at === undefined ? undefined : run.report.timeOrigin + at - run.startMs
  }
  const warm: Partial<Record<Step, number>> = {}
  for (const step of STEPS) warm[step] = medianOf(runs.warm.map((run) => sinceStart(run, step)))
  const settled = runs.warm.at(-1)!.report
  let repair: Figures['repair']
  if (settled.repair) {
    repair = { duration: settled.repair.duration, ...(await repairBytes(settled.repair, user)) }
  } else if (settled.repairSent) {
    repair = { unansweredAfterMs: settled.repairWaitedMs ?? 0 }
  } else if (settled.repairWatched) {
    repair = 'not sent'
  }
  const pssSamplesMiB = runs.pssKb.map((kb) => kb / 1024)
  return {
    rows: settled.rows,
    cold: {
      painted,
      server,
      client: painted - server,
      firstSync: cold.firstSync?.duration,
    },
    warm,
    warmRuns: runs.warm.map((run) => sinceStart(run, 'list-painted') ?? NaN),
    warmServer: median(runs.warm.map((run) => waitedOnServer(run.report))),
    pssMiB: pssSamplesMiB.at(-1) ?? NaN,
    pssSamplesMiB,
    procs: runs.procs,
    repair,
  }
}

export type Engine = 'desktop' | 'chromium'
export const ENGINE_NAMES: Record<Engine, string> = { desktop: 'desktop', chromium: 'Chromium' }

export interface Column {
  engine: Engine
  rooms: number
  figures: Figures | { error: string }
}

const seconds = (ms: number | undefined) =>
  ms === undefined || Number.isNaN(ms) ? '–' : `${(ms / 1000).toFixed(2)} s`
const verdict = (ok: boolean) => (ok ? 'ok' : 'OVER')

interface Row {
  label: string
  target: string
  cell(f: Figures, engine: Engine): string
}

const WARM_TARGET_MS: Record<Engine, number> = { desktop: 1200, chromium: 1500 }
const COLD_CLIENT_TARGET_MS = 2000
const PSS_TARGET_MIB = 300
const GROWTH_TARGET = 2

const warmRow = (step: Step, label = `warm: process start → ${step}`): Row => ({
  label,
  target: '',
  cell: (f) => seconds(f.warm[step]),
})

const ROWS: Row[] = [
  {
    label: 'cold: sign-in → list painted',
    target: '',
    cell: (f) => seconds(f.cold.painted),
  },
  {
    label: '  of which waiting on the server',
    target: '',
    cell: (f) => seconds(f.cold.server),
  },
  {
    label: '  of which the first /sync',
    target: '',
    cell: (f) => seconds(f.cold.firstSync),
  },
  {
    label: '  painted less server time',
    target: `≤ ${COLD_CLIENT_TARGET_MS / 1000} s`,
    cell: (f) => `${seconds(f.cold.client)} ${verdict(f.cold.client <= COLD_CLIENT_TARGET_MS)}`,
  },
  {
    label: 'warm: process start → list painted (median of 3)',
    target: `≤ ${WARM_TARGET_MS.desktop / 1000} s desktop, ≤ ${WARM_TARGET_MS.chromium / 1000} s Chromium`,
    cell: (f, engine) => {
      const ms = f.warm['list-painted']
      return ms === undefined ? '–' : `${seconds(ms)} ${verdict(ms <= WARM_TARGET_MS[engine])}`
    },
  },
  warmRow('list-live', 'warm: process start → list live'),
  warmRow('page-begins', '  (diagnosis) → page begins'),
  warmRow('document-parsed', '  (diagnosis) → document parsed'),
  warmRow('app-start', '  (diagnosis) → app script runs'),
  warmRow('lists-asked', '  (diagnosis) → lists-asked'),
  warmRow('start-chat', '  (diagnosis) → start-chat'),
  warmRow('store-ready', '  (diagnosis) → store-ready'),
  warmRow('crypto-ready', '  (diagnosis) → crypto-ready'),
  warmRow('prepared', '  (diagnosis) → prepared'),
  warmRow('rooms-listed', '  (diagnosis) → rooms-listed'),
  {
    label: '  (diagnosis) server time before painted',
    target: '',
    cell: (f) => seconds(f.warmServer),
  },
  {
    label: '  each warm run → list painted',
    target: '',
    cell: (f) => f.warmRuns.map((ms) => (ms / 1000).toFixed(2)).join(' / '),
  },
  {
    label: 'PSS of the process tree, warm start settled',
    target: `≤ ${PSS_TARGET_MIB} MiB desktop`,
    cell: (f, engine) =>
      `${f.pssMiB.toFixed(0)} MiB` +
      (engine === 'desktop' ? ` ${verdict(f.pssMiB <= PSS_TARGET_MIB)}` : '') +
      ` (${f.procs} proc.)`,
  },
  {
    label: 'unread repair (full /sync probe): server time',
    target: '',
    cell: (f) =>
      f.repair === undefined
        ? '–'
        : f.repair === 'not sent'
          ? 'not sent'
          : 'unansweredAfterMs' in f.repair
            ? `over ${seconds(f.repair.unansweredAfterMs)}`
            : seconds(f.repair.duration),
  },
  {
    label: '  response size',
    target: '',
    cell: (f) =>
      f.repair === undefined || f.repair === 'not sent' || 'unansweredAfterMs' in f.repair
        ? '–'
        : `${(f.repair.bytes / 1024 / 1024).toFixed(2)} MiB${f.repair.replayed ? '*' : ''}`,
  },
]

function table(header: string[], body: string[][]): string {
  const widths = header.map((_, i) => Math.max(...[header, ...body].map((r) => r[i]!.length)))
  const line = (cells: string[]) =>
    cells
      .map((c, i) => c.padEnd(widths[i]!))
      .join('  ')
      .trimEnd()
  return [line(header), line(widths.map((w) => '-'.repeat(w))), ...body.map(line)].join('\n')
}

/** The side-by-side table of every engine and size, with targets, and the growth with size. */
export function report(columns: Column[]): string {
  const header = [
    'figure',
    ...columns.map((c) => `${ENGINE_NAMES[c.engine]} ${c.rooms / 1000}k`),
    'target',
  ]
  const body = ROWS.map((row) => [
    row.label,
    ...columns.map((c) => ('error' in c.figures ? 'failed' : row.cell(c.figures, c.engine))),
    row.target,
  ])
  const lines = [table(header, body)]
  const sizes = [...new Set(columns.map((c) => c.rooms))].sort((a, b) => a - b)
  const painted = (engine: Engine, rooms: number) => {
    const f = columns.find((c) => c.engine === engine && c.rooms === rooms)?.figures
    return f && !('error' in f) ? f.warm['list-painted'] : undefined
  }
  if (sizes.length > 1) {
    const [small, large] = [sizes[0]!, sizes.at(-1)!]
    for (const engine of Object.keys(ENGINE_NAMES) as Engine[]) {
      const [a, b] = [painted(engine, small), painted(engine, large)]
      if (a === undefined || b === undefined) continue
      lines.push(
        `warm start growth ${small / 1000}k → ${large / 1000}k rooms, ${ENGINE_NAMES[engine]}: ` +
          `×${(b / a).toFixed(2)} [target ≤ ×${GROWTH_TARGET}: ${verdict(b / a <= GROWTH_TARGET)}]`,
      )
    }
  }
  for (const c of columns) {
    if ('error' in c.figures) lines.push(`${ENGINE_NAMES[c.engine]} ${c.rooms}: ${c.figures.error}`)
  }
  if (
    columns.some(
      (c) =>
        !('error' in c.figures) &&
        c.figures.repair instanceof Object &&
        'replayed' in c.figures.repair &&
        c.figures.repair.replayed,
    )
  ) {
    lines.push(
      '* the engine hides the size of a response from another origin (no Timing-Allow-Origin): ' +
        'the bench replayed the same request',
    )
  }
  return lines.join('\n')
}
