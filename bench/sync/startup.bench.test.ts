// Start-up of the real app on large accounts, the desktop app beside the
// production build in Chromium: a cold sign-in on the sign-in screen, warm
// starts of a fresh process on the same data, and the memory once a warm
// start has settled. Printed side by side with the targets; a figure over its
// target does not fail the run.
//   VELMO_BENCH_ROOMS=1000,5000    account sizes (default both)
//   VELMO_BENCH_ENGINES=desktop,chromium  engines, measured in this order
import { mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { setup, teardown } from '../../tests/browser/globalSetup'
import { chromiumRuns } from './chromium'
import { desktopRuns } from './desktop'
import { HS_URL, type RegisteredUser } from '../../tests/support/synapse'
import { seed } from './seed'
import { ENGINE_NAMES, figuresOf, report, type Column, type Engine } from './startup'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const WARM_RUNS = 3
const list = (value: string | undefined, fallback: string) =>
  (value || fallback)
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean)
const sizes = list(process.env.VELMO_BENCH_ROOMS, '1000,5000').map(Number)
const engines = list(process.env.VELMO_BENCH_ENGINES, 'desktop,chromium') as Engine[]
const RUNS: Record<Engine, typeof desktopRuns> = { desktop: desktopRuns, chromium: chromiumRuns }

beforeAll(async () => {
  if (engines.includes('chromium')) await setup()
})
afterAll(() => teardown())

/**
 * One full sync ahead of the runs: whichever engine signs in first would
 * otherwise meet the server's caches cold and wait longer for the same answer.
 */
async function warmServerCaches(user: RegisteredUser): Promise<void> {
  const filter = JSON.stringify({ room: { timeline: { limit: 30 } } })
  const response = await fetch(
    `${HS_URL}/_matrix/client/v3/sync?timeout=0&filter=${encodeURIComponent(filter)}`,
    { headers: { Authorization: `Bearer ${user.accessToken}` } },
  )
  await response.arrayBuffer()
  expect(response.ok).toBe(true)
}

it(
  'measures start-up of the desktop app and Chromium on large accounts',
  // Both sizes in both engines took about 32 minutes; at 5,000 rooms the page
  // may now wait up to 15 minutes more for the unread repair's answer.
  { timeout: 5_400_000 },
  async () => {
    for (const engine of engines) expect(Object.keys(RUNS)).toContain(engine)
    const columns: Column[] = []
    // Every run's report, for a closer look at where the time went.
    const raw: unknown[] = []
    for (const rooms of sizes) {
      // Seeding a size the first time takes a long while; it is kept afterwards.
      const user = await seed(rooms)
      await warmServerCaches(user)
      for (const engine of engines) {
        const started = Date.now()
        try {
          const runs = await RUNS[engine](user, rooms, WARM_RUNS)
          raw.push({ engine, rooms, runs })
          columns.push({ engine, rooms, figures: await figuresOf(runs, user) })
        } catch (err) {
          console.error(`${ENGINE_NAMES[engine]}, ${rooms} rooms:`, err)
          columns.push({ engine, rooms, figures: { error: String(err).split('\n')[0]! } })
        }
        console.log(
          `${ENGINE_NAMES[engine]}, ${rooms} rooms: ${((Date.now() - started) / 1000).toFixed(0)} s`,
        )
      }
    }
    const text = [
      `start-up bench: accounts of ${sizes.join(' and ')} joined rooms; desktop app (test-hook shell under Xvfb, ` +
        `homeserver over TLS) and the production build in headless Chromium; warm figures are medians of ${WARM_RUNS} starts; ` +
        'the server answered one full sync before the cold sign-ins, so that both engines meet its caches warm, ' +
        'and each start waited for the server to finish the last one’s work',
      report(columns),
    ].join('\n')
    mkdirSync(out, { recursive: true })
    // This table took over what the Chromium-only bench printed there.
    rmSync(join(out, 'sync-browser.txt'), { force: true })
    writeFileSync(join(out, 'sync-startup.txt'), text + '\n')
    writeFileSync(join(out, 'sync-startup-runs.json'), JSON.stringify(raw, null, 1) + '\n')
    expect(columns.filter((c) => 'error' in c.figures)).toEqual([])
  },
)
