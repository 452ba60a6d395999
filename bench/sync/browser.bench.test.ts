// The same large account in the real app: the production build in headless
// Chromium with its real IndexedDB, signed in once, then reloaded. What counts
// is what a person sees: the sidebar's list of conversations complete.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { APP_URL, fillSignIn, newProfile, type Profile } from '../../tests/support/browser'
import { HS_URL } from '../../tests/support/synapse'
import { setup, teardown } from '../../tests/browser/globalSetup'
import { seed } from './seed'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
let profile: Profile | null = null

beforeAll(() => setup())
afterAll(async () => {
  await profile?.close()
  await teardown()
})

/**
 * Installed before the app's own scripts: notes, against the page's clock,
 * when the client is asked to start, when its first sync is prepared and when
 * the store's room list first holds every conversation.
 */
function watchStartup(profile: Profile, expected: number) {
  return profile.context.addInitScript((count: number) => {
    const w = window as unknown as {
      __velmo?: { chat?: { rooms: unknown[]; spaces: unknown[]; syncState: string } }
      __bench: Record<string, number>
    }
    w.__bench = {}
    const timer = setInterval(() => {
      const chat = w.__velmo?.chat
      for (const step of ['start-chat', 'store-ready', 'crypto-ready', 'prepared']) {
        const mark = performance.getEntriesByName(`velmo:${step}`)[0]
        if (mark && !w.__bench[step]) w.__bench[step] = mark.startTime
      }
      if (!chat) return
      if (chat.rooms.length + chat.spaces.length >= count) {
        w.__bench.listed = performance.now()
        clearInterval(timer)
      }
    }, 5)
  }, expected)
}

async function timesOf(page: Page) {
  try {
    await page.waitForFunction(
      () => (window as unknown as { __bench: { listed?: number } }).__bench.listed,
      null,
      { timeout: 120_000, polling: 100 },
    )
  } catch (err) {
    const seen = await page.evaluate(() => {
      const w = window as unknown as {
        __velmo?: { chat?: { rooms: unknown[]; spaces: unknown[]; syncState: string } }
      }
      const chat = w.__velmo?.chat
      return chat
        ? `${chat.rooms.length} rooms, ${chat.spaces.length} spaces, ${chat.syncState}`
        : 'no debug handle'
    })
    throw new Error(`room list never completed at ${page.url()} (${seen}): ${err}`)
  }
  return page.evaluate(() => (window as unknown as { __bench: Record<string, number> }).__bench)
}

it('measures the app reaching a complete room list with 1,000 rooms', async () => {
  const user = await seed()
  // Count what the server holds for this account, as the client should.
  const joined = await fetch(`${HS_URL}/_matrix/client/v3/joined_rooms`, {
    headers: { Authorization: `Bearer ${user.accessToken}` },
  }).then((r) => r.json() as Promise<{ joined_rooms: string[] }>)
  const total = joined.joined_rooms.length
  profile = await newProfile()
  await watchStartup(profile, total)
  const page = await profile.open('/login?debug=1')

  await fillSignIn(page, HS_URL, user.username, user.password)
  const signInAt = await page.evaluate(() => performance.now())
  await page.keyboard.press('Enter')
  const cold = await timesOf(page)

  // The first sync is written to the store right after it is processed; give
  // the write a moment to land before reloading.
  await page.waitForTimeout(3000)
  const warm: Record<string, number>[] = []
  for (let i = 0; i < 3; i++) {
    // A reload of the app's main screen, with the debugging handle asked for.
    await page.goto(`${APP_URL}/?debug=1`)
    warm.push(await timesOf(page))
    await page.waitForTimeout(1500)
  }
  warm.sort((a, b) => a.listed! - b.listed!)
  const median = warm[1]!
  expect(median.listed).toBeGreaterThan(0)

  const s = (n: number | undefined) => (n === undefined ? '–' : `${(n / 1000).toFixed(2)} s`)
  const report = [
    `browser sync bench: ${total} joined rooms, production build in headless Chromium, real IndexedDB`,
    `first sign-in → complete room list ${s(cold.listed! - signInAt)}`,
    `warm reload (median of 3): page start → client start ${s(median['start-chat'])}, → sync store open ${s(median['store-ready'])}, → crypto ready ${s(median['crypto-ready'])}, → prepared ${s(median.prepared)}, → complete room list ${s(median.listed)}`,
    `  client start → complete room list ${s(median.listed! - (median['start-chat'] ?? 0))}`,
    `  all three reloads, page start → complete room list: ${warm.map((w) => s(w.listed)).join(', ')}`,
  ].join('\n')
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'sync-browser.txt'), report + '\n')
})
