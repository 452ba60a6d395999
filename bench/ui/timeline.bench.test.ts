// A conversation of 5,000 events in the real app: the production build from
// the preview server in headless Chromium, read by a person who has just
// joined it. Prints how soon the newest messages are painted after a click,
// how long each older page takes from asking to painted while wheeling back
// twenty pages (and the long tasks meanwhile), the page's size after that and
// after wheeling back down, and how soon the reader's own message is painted
// after sending. Figures only: nothing here fails on a slow one.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, it } from 'vitest'
import type { CDPSession, Page } from 'playwright-core'
import { newProfile, type Profile } from '../../tests/support/browser'
import { api, createRoom } from '../../tests/support/matrix'
import { DESKTOP, signInToMain } from '../../tests/support/mainScreen'
import { registerUser, type RegisteredUser } from '../../tests/support/synapse'
import { setup, teardown } from '../../tests/browser/globalSetup'
import { median, ms } from './figures'
import { installFramePainted, type FramePaintedWindow } from './framePainted'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const EVENTS = 5000
const OPENS = 5
const PAGES = 20
const SENDS = 10
const WHEEL_PX = 600
const LONG_TASK_MS = 50
// Set to write Chrome CPU profiles of the paging and sending phases beside the figures.
const cpuProfiles = process.env.VELMO_BENCH_CPU_PROFILE === '1'
const seedFile = join(process.env.VELMO_SYNAPSE_DIR ?? '.', 'bench-ui-timeline-seed.json')
const enc = encodeURIComponent

interface Seed {
  owner: RegisteredUser
  room: string
}

/**
 * One room of 5,000 events from two people taking turns: plain and formatted
 * messages, replies, and reactions (which list no row of their own). Made
 * once per bench server and reused.
 */
async function seed(): Promise<Seed> {
  if (existsSync(seedFile)) return JSON.parse(readFileSync(seedFile, 'utf8'))
  const owner = await registerUser({ prefix: 'scrollowner' })
  const second = await registerUser({ prefix: 'scrollpeer' })
  const room = await createRoom(owner, {
    name: 'Long history',
    preset: 'private_chat',
    invite: [second.userId],
  })
  await api(second, 'POST', `/join/${enc(room)}`, {})
  const t0 = Date.now()
  const ids: string[] = []
  const BATCH = 25
  for (let start = 0; start < EVENTS; start += BATCH) {
    // A batch goes out at once; its order within the timeline is the server's.
    const made = await Promise.all(
      Array.from({ length: Math.min(BATCH, EVENTS - start) }, (_, j) => {
        const i = start + j
        const sender = Math.floor(i / 7) % 3 === 0 ? second : owner
        const put = (type: string, content: Record<string, unknown>) =>
          api<{ event_id: string }>(
            sender,
            'PUT',
            `/rooms/${enc(room)}/send/${type}/s${i}`,
            content,
          )
        const earlier = ids[Math.max(0, ids.length - 1 - (i % 30))]
        if (earlier && i % 12 === 5)
          return put('m.reaction', {
            'm.relates_to': { rel_type: 'm.annotation', event_id: earlier, key: '👍' },
          })
        if (earlier && i % 15 === 7)
          return put('m.room.message', {
            msgtype: 'm.text',
            body: `reply ${i}`,
            'm.relates_to': { 'm.in_reply_to': { event_id: earlier } },
          })
        if (i % 5 === 0)
          return put('m.room.message', {
            msgtype: 'm.text',
            body: `**message** ${i} with a longer line that wraps on a narrow window, as people write`,
            format: 'org.matrix.custom.html',
            formatted_body: `<strong>message</strong> ${i} with a longer line that wraps on a narrow window, as people write`,
          })
        return put('m.room.message', { msgtype: 'm.text', body: `message ${i}` })
      }),
    )
    ids.push(...made.map((r) => r.event_id))
  }
  console.log(`seeded ${EVENTS} events in ${((Date.now() - t0) / 1000).toFixed(0)} s`)
  const s: Seed = { owner, room }
  writeFileSync(seedFile, JSON.stringify(s))
  return s
}

interface BenchWindow {
  __timelineBench: {
    longTasks: { at: number; ms: number }[]
    /** Resolves with the end of the first painted frame in which `shows()` holds. */
    painted(shows: () => boolean): Promise<number>
    clickAt: number | null
    loads: { askedAt: number; arrivedAt: number; paintedAt: number }[]
  }
  __velmo: {
    chat: {
      messages: { id: string; system?: boolean }[]
      loadingOlder: boolean
      canLoadOlder: boolean
      loadOlder(): Promise<void>
      send(text: string): Promise<void>
    }
  }
}

/** Installed before the app's scripts: long tasks, click times and a painted-frame helper. */
function probes(): void {
  const bench: BenchWindow['__timelineBench'] = {
    longTasks: [],
    clickAt: null,
    loads: [],
    painted: (shows) => (window as unknown as FramePaintedWindow).__framePainted(shows),
  }
  ;(window as unknown as BenchWindow).__timelineBench = bench
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      bench.longTasks.push({ at: entry.startTime, ms: entry.duration })
  }).observe({ type: 'longtask', buffered: true })
  addEventListener('click', (event) => (bench.clickAt = event.timeStamp), { capture: true })
}

let profile: Profile | null = null
beforeAll(() => setup())
afterAll(async () => {
  await profile?.close()
  await teardown()
})

async function startProfile(cdp: CDPSession): Promise<void> {
  if (!cpuProfiles) return
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  await cdp.send('Profiler.start')
}
async function saveProfile(cdp: CDPSession, name: string): Promise<void> {
  if (!cpuProfiles) return
  const { profile } = await cdp.send('Profiler.stop')
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, `ui-timeline-${name}.cpuprofile`), JSON.stringify(profile))
}

const mib = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`

/** Frames until nothing is loading. */
const idle = (page: Page) =>
  page.waitForFunction(() => !(window as unknown as BenchWindow).__velmo.chat.loadingOlder, null, {
    polling: 'raf',
    timeout: 60_000,
  })
const frames = (page: Page, n: number) =>
  page.evaluate(async (n) => {
    for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r))
  }, n)

/** The page's size once garbage is collected: elements in the document, DOM nodes alive, JS heap. */
async function size(page: Page, cdp: CDPSession): Promise<string> {
  await cdp.send('HeapProfiler.collectGarbage')
  const { metrics } = await cdp.send('Performance.getMetrics')
  const metric = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0
  const elements = await page.evaluate(() => document.getElementsByTagName('*').length)
  const rows = await page.evaluate(
    () => document.querySelectorAll('[data-testid="message-list"] [data-mid]').length,
  )
  return (
    `${rows} message rows, ${elements} elements in the document, ` +
    `${metric('Nodes')} DOM nodes alive, JS heap ${mib(metric('JSHeapUsedSize'))} used`
  )
}

it('measures a 5,000-event conversation', async () => {
  const { owner, room } = await seed()
  // A fresh reader each run: a first sign-in is the same every time.
  const reader = await registerUser({ prefix: 'scrollreader' })
  await api(owner, 'POST', `/rooms/${enc(room)}/invite`, { user_id: reader.userId })
  await api(reader, 'POST', `/join/${enc(room)}`, {})
  // Somewhere else to be between openings.
  const elsewhere = await createRoom(reader, { name: 'Elsewhere', preset: 'private_chat' })

  profile = await newProfile()
  await profile.context.addInitScript(installFramePainted)
  await profile.context.addInitScript(probes)
  const page = await profile.open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, reader)
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const sidebarRow = (id: string) =>
    page.getByTestId('sidebar').locator(`[data-room-id="${id}"]`).first()
  const list = page.getByTestId('message-list')

  // (a) Click on the room → the first painted frame with its newest messages at the end.
  const opens: number[] = []
  for (let i = 0; i < OPENS; i++) {
    await sidebarRow(elsewhere).click()
    await page.waitForTimeout(400)
    await page.evaluate(() => ((window as unknown as BenchWindow).__timelineBench.clickAt = null))
    const painted = page.evaluate(() => {
      const bench = (window as unknown as BenchWindow).__timelineBench
      return bench
        .painted(() => {
          const el = document.querySelector('[data-testid="main"] [data-testid="message-list"]')
          const rows = el?.querySelectorAll('[data-mid]').length ?? 0
          return (
            bench.clickAt !== null &&
            el !== null &&
            rows > 10 &&
            el.scrollHeight - el.scrollTop - el.clientHeight < 2
          )
        })
        .then((at) => at - bench.clickAt!)
    })
    await sidebarRow(room).click()
    opens.push(await painted)
    await page.waitForTimeout(600)
  }

  // (b) Wheeling back twenty pages: each page from asking to painted.
  await page.evaluate(() => {
    const w = window as unknown as BenchWindow
    const chat = w.__velmo.chat
    const load = chat.loadOlder.bind(chat)
    chat.loadOlder = async () => {
      const askedAt = performance.now()
      await load()
      const arrivedAt = performance.now()
      // Painted once the frame after the list took the page in is done.
      const paintedAt = await w.__timelineBench.painted(() => true)
      w.__timelineBench.loads.push({ askedAt, arrivedAt, paintedAt })
    }
  })
  const box = (await list.boundingBox())!
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
  const loads = () =>
    page.evaluate(() => (window as unknown as BenchWindow).__timelineBench.loads.length)
  const scrollFrom = await page.evaluate(() => performance.now())
  await startProfile(cdp)
  let wheels = 0
  while ((await loads()) < PAGES) {
    if (++wheels > 3000) throw new Error(`only ${await loads()} pages after 3,000 wheel steps`)
    await page.mouse.wheel(0, -WHEEL_PX)
    await frames(page, 2)
    await idle(page)
  }
  await frames(page, 10)
  await saveProfile(cdp, 'pages')
  const scrolledBack = await page.evaluate((from) => {
    const bench = (window as unknown as BenchWindow).__timelineBench
    return {
      loads: bench.loads,
      longTasks: bench.longTasks.filter((t) => t.at >= from),
    }
  }, scrollFrom)
  const afterPages = await size(page, cdp)

  // Back down to the newest message, the same way.
  let down = 0
  for (;;) {
    const there = await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('[data-testid="message-list"]')!
      const rows = el.querySelectorAll<HTMLElement>('[data-mid]')
      const newest = (window as unknown as BenchWindow).__velmo.chat.messages
        .filter((m) => !m.system)
        .at(-1)
      return (
        el.scrollHeight - el.scrollTop - el.clientHeight < 2 &&
        rows[rows.length - 1]?.dataset.mid === newest?.id
      )
    })
    if (there) break
    if (++down > 3000) throw new Error('never got back to the newest message')
    await page.mouse.wheel(0, WHEEL_PX)
    await frames(page, 2)
  }
  await frames(page, 10)
  const afterReturn = await size(page, cdp)

  // (c) Sending → the reader's own row painted.
  const echoes: number[] = []
  await startProfile(cdp)
  for (let i = 0; i < SENDS; i++) {
    const took = await page.evaluate(async (text) => {
      const w = window as unknown as BenchWindow
      const el = document.querySelector('[data-testid="message-list"]')!
      const shows = () =>
        [...el.querySelectorAll('[data-mid]')].some((row) => row.textContent?.includes(text))
      performance.mark('bench:send')
      const sending = w.__velmo.chat.send(text)
      const at = await w.__timelineBench.painted(shows)
      await sending
      return at - performance.getEntriesByName('bench:send', 'mark').at(-1)!.startTime
    }, `Bench echo ${i} ${Date.now()}`)
    echoes.push(took)
    await page.waitForTimeout(500)
  }

  await saveProfile(cdp, 'sends')
  const totals = scrolledBack.loads.map((l) => l.paintedAt - l.askedAt)
  const renders = scrolledBack.loads.map((l) => l.paintedAt - l.arrivedAt)
  const long = scrolledBack.longTasks
  const lines = [
    `conversation bench: a room of ${EVENTS} events, production build (preview server) in headless Chromium at ${DESKTOP.width}×${DESKTOP.height}`,
    `(a) click → newest messages painted, median of ${OPENS}: ${ms(median(opens))} ` +
      `(runs: ${opens.map(ms).join(', ')})`,
    `(b) ${totals.length} older pages while wheeling back (${wheels} wheel steps of ${WHEEL_PX} px), asked → painted: ` +
      `median ${ms(median(totals))}, max ${ms(Math.max(...totals))}; ` +
      `of which page in → painted: median ${ms(median(renders))}, max ${ms(Math.max(...renders))}`,
    `    long tasks (> ${LONG_TASK_MS} ms) meanwhile: ${long.length}, longest ${ms(Math.max(0, ...long.map((t) => t.ms)))}`,
    `(c) after ${PAGES} pages back: ${afterPages}`,
    `    back at the newest message (${down} wheel steps): ${afterReturn}`,
    `(d) send → own row painted, median of ${SENDS}: ${ms(median(echoes))} ` +
      `(fastest ${ms(Math.min(...echoes))}, slowest ${ms(Math.max(...echoes))})`,
  ]
  expect(profile.pageErrors).toEqual([])
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'ui-timeline.txt'), lines.join('\n') + '\n')
})
