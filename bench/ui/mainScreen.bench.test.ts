// The main screen with a 1,000-room account in the real app: the production
// build from the preview server in headless Chromium. Prints how soon the
// sidebar paints the complete list, how soon a click on a conversation shows
// it, and the long tasks while a burst of incoming messages reorders the list.
// Figures are printed beside their targets; a slow figure does not fail.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { APP_URL, fillSignIn, newProfile, type Profile } from '../../tests/support/browser'
import { api, sendText } from '../../tests/support/matrix'
import { HS_URL } from '../../tests/support/synapse'
import { setup, teardown } from '../../tests/browser/globalSetup'
import { seed } from '../sync/seed'
import { burstPeer } from './peer'
import { median, ms } from './figures'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const PAINT_TARGET_MS = 100
const SWITCH_TARGET_MS = 100
const LONG_TASK_MS = 50
const RELOADS = 3
const SWITCHES = 20
const SWITCH_ROOMS = 10
const BURST_EVENTS = 200
const BURST_ROOMS = 50
const BURST_SENDERS = 8

interface RoomLike {
  id: string
  name: string
  unread: number
}

/** What the page holds: bench/ui/probes.js's notes and the app's debugging handle. */
interface BenchWindow {
  __uiBench: {
    listedAt: number | null
    sidebarPaintedAt: number | null
    longTasks: { at: number; ms: number }[]
    expectRoom(name: string): void
    room: Promise<{ clickAt: number; paintedAt: number }> | null
  }
  __velmo?: {
    chat?: { rooms: RoomLike[]; ready: boolean; stats: { listRefreshes: number } }
  }
}

let profile: Profile | null = null

beforeAll(() => setup())
afterAll(async () => {
  await profile?.close()
  await teardown()
})

const verdict = (ok: boolean) => (ok ? 'ok' : 'OVER')

/** The probes' times for the complete list: the store's mark and the sidebar's paint. */
async function sidebarPaint(
  page: Page,
): Promise<{ listedAt: number; paintedAt: number; longestTask: number }> {
  try {
    await page.waitForFunction(
      () => (window as unknown as BenchWindow).__uiBench.sidebarPaintedAt !== null,
      null,
      { timeout: 180_000, polling: 100 },
    )
  } catch (err) {
    const seen = await page.evaluate(() => {
      const w = window as unknown as BenchWindow
      const rows = document.querySelectorAll('[data-testid="sidebar"] [data-room-id]').length
      const marked = performance.getEntriesByName('velmo:rooms-listed').length > 0
      return `${w.__velmo?.chat?.rooms.length ?? '?'} rooms in the store, list marked: ${marked}, ${rows} sidebar rows`
    })
    throw new Error(`the sidebar never painted a complete list at ${page.url()} (${seen}): ${err}`)
  }
  return page.evaluate(() => {
    const b = (window as unknown as BenchWindow).__uiBench
    // What held the frame up: the longest task overlapping the interval.
    const between = b.longTasks.filter(
      (t) => t.at + t.ms > b.listedAt! && t.at < b.sidebarPaintedAt!,
    )
    return {
      listedAt: b.listedAt!,
      paintedAt: b.sidebarPaintedAt!,
      longestTask: Math.max(0, ...between.map((t) => t.ms)),
    }
  })
}

/** Click on a room's row → the first frame of the conversation pane greeting that room. */
async function switchTo(page: Page, room: { id: string; name: string }): Promise<number> {
  await page.evaluate(
    (name) => (window as unknown as BenchWindow).__uiBench.expectRoom(name),
    room.name,
  )
  await page.locator(`[data-testid="sidebar"] [data-room-id="${room.id}"]`).first().click()
  const times = await page.evaluate(() =>
    Promise.race([
      (window as unknown as BenchWindow).__uiBench.room,
      new Promise<null>((resolve) => setTimeout(() => resolve(null), 15_000)),
    ]),
  )
  if (!times) throw new Error(`the conversation pane never greeted ${room.name} (${room.id})`)
  return times.paintedAt - times.clickAt
}

/** Rows in the sidebar of plain, quiet rooms (they open on their welcome pane). */
function switchRooms(page: Page, exclude: string[]): Promise<{ id: string; name: string }[]> {
  return page.evaluate(
    ({ exclude, count }) => {
      const chat = (window as unknown as BenchWindow).__velmo!.chat!
      const names = new Map(chat.rooms.map((r) => [r.id, r.name]))
      const ids = [...document.querySelectorAll('[data-testid="sidebar"] [data-room-id]')].map(
        (el) => el.getAttribute('data-room-id') ?? '',
      )
      return [...new Set(ids)]
        .filter((id) => !exclude.includes(id) && /^Room \d+$/.test(names.get(id) ?? ''))
        .slice(0, count)
        .map((id) => ({ id, name: names.get(id)! }))
    },
    { exclude, count: SWITCH_ROOMS },
  )
}

it('measures the main screen with 1,000 rooms', async () => {
  const user = await seed()
  const { peer, rooms: burstRooms } = await burstPeer(user, BURST_ROOMS)
  const { joined_rooms: joined } = await api<{ joined_rooms: string[] }>(
    user,
    'GET',
    '/joined_rooms',
  )
  profile = await newProfile()
  await profile.context.addInitScript({
    path: fileURLToPath(new URL('probes.js', import.meta.url)),
  })

  // (a) First sign-in, then reloads that start from the stored sync.
  const page = await profile.open('/login?debug=1')
  await fillSignIn(page, HS_URL, user.username, user.password)
  const signInAt = await page.evaluate(() => performance.now())
  await page.keyboard.press('Enter')
  const cold = await sidebarPaint(page)
  // Let the first sync's write to the store land before reloading.
  await page.waitForTimeout(3000)
  const reloads: { took: number; longestTask: number }[] = []
  for (let i = 0; i < RELOADS; i++) {
    await page.goto(`${APP_URL}/?debug=1`)
    const t = await sidebarPaint(page)
    reloads.push({ took: t.paintedAt - t.listedAt, longestTask: t.longestTask })
    await page.waitForTimeout(1500)
  }
  const warm = reloads.map((r) => r.took)

  // (b) Switching between conversations shown in the sidebar.
  await page.waitForFunction(() => (window as unknown as BenchWindow).__velmo?.chat?.ready)
  const targets = await switchRooms(page, burstRooms)
  expect(targets.length, 'plain rooms in the sidebar to switch between').toBeGreaterThan(1)
  const switches: number[] = []
  // One more than counted: the first opens the pane's code and caches.
  for (let i = 0; i <= SWITCHES; i++) {
    const took = await switchTo(page, targets[i % targets.length]!)
    if (i > 0) switches.push(took)
    await page.waitForTimeout(400)
  }

  // (c) A burst of incoming messages into rooms the user is not looking at.
  const unreadIn = (rooms: string[]) =>
    page.evaluate((rooms) => {
      const chat = (window as unknown as BenchWindow).__velmo!.chat!
      const unread = chat.rooms
        .filter((r) => rooms.includes(r.id))
        .reduce((sum, r) => sum + r.unread, 0)
      return { unread, refreshes: chat.stats.listRefreshes, now: performance.now() }
    }, rooms)
  const before = await unreadIn(burstRooms)
  const sendStart = Date.now()
  let next = 0
  await Promise.all(
    Array.from({ length: BURST_SENDERS }, async () => {
      for (let i = next++; i < BURST_EVENTS; i = next++) {
        await sendText(peer, burstRooms[i % burstRooms.length]!, `Burst message ${i + 1}`)
      }
    }),
  )
  const sentMs = Date.now() - sendStart
  let shownAt: number | null = null
  try {
    const handle = await page.waitForFunction(
      ({ rooms, want }) => {
        const chat = (window as unknown as BenchWindow).__velmo!.chat!
        const unread = chat.rooms
          .filter((r) => rooms.includes(r.id))
          .reduce((sum, r) => sum + r.unread, 0)
        return unread >= want && performance.now()
      },
      { rooms: burstRooms, want: before.unread + BURST_EVENTS },
      { timeout: 60_000, polling: 50 },
    )
    shownAt = (await handle.jsonValue()) as number
  } catch {
    // Reported below: the long tasks up to now still count.
  }
  await page.waitForTimeout(1000)
  const after = await unreadIn(burstRooms)
  const longTasks = await page.evaluate(
    (from) => (window as unknown as BenchWindow).__uiBench.longTasks.filter((t) => t.at >= from),
    before.now,
  )
  const longest = Math.max(0, ...longTasks.map((t) => t.ms))

  const coldMs = cold.paintedAt - cold.listedAt
  const lines = [
    `main screen bench: ${joined.length} joined rooms, production build (preview server) in headless Chromium`,
    `(a) complete room list in the store → sidebar painted: first sign-in ${ms(coldMs)}; ` +
      `reload, median of ${RELOADS}: ${ms(median(warm))} (runs: ${warm.map(ms).join(', ')}) ` +
      `[target ≤ ${PAINT_TARGET_MS} ms: ${verdict(Math.max(coldMs, median(warm)) <= PAINT_TARGET_MS)}]`,
    `    longest task in that interval: first sign-in ${ms(cold.longestTask)}; ` +
      `reloads ${reloads.map((r) => ms(r.longestTask)).join(', ')}`,
    `    first sign-in (Enter) → sidebar painted: ${((cold.paintedAt - signInAt) / 1000).toFixed(2)} s`,
    `(b) conversation switch, click → pane painted, median of ${switches.length}: ${ms(median(switches))} ` +
      `(fastest ${ms(Math.min(...switches))}, slowest ${ms(Math.max(...switches))}) ` +
      `[target ≤ ${SWITCH_TARGET_MS} ms: ${verdict(median(switches) <= SWITCH_TARGET_MS)}]`,
    `(c) ${BURST_EVENTS} messages from a second account into ${burstRooms.length} rooms, sent in ${(sentMs / 1000).toFixed(1)} s; ` +
      (shownAt === null
        ? `the store showed only ${after.unread - before.unread} of them after 60 s; `
        : `all in the store ${((shownAt - before.now) / 1000).toFixed(1)} s after the first send; `) +
      `${after.refreshes - before.refreshes} list refreshes`,
    `    long tasks (> ${LONG_TASK_MS} ms) meanwhile: ${longTasks.length}, longest ${ms(longest)} ` +
      `[target: none over ${LONG_TASK_MS} ms: ${verdict(longTasks.length === 0)}]`,
  ]
  if (profile.pageErrors.length) lines.push(`page errors: ${profile.pageErrors.join(' | ')}`)
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'ui.txt'), lines.join('\n') + '\n')
})
