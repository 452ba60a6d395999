import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { APP_URL, profilesPerTest } from '../support/browser'
import { seedHostileRoom } from '../support/hostileSeed'
import {
  DESKTOP,
  PHONE,
  photographFailure,
  screenshot,
  signInToMain,
  useSkin,
} from '../support/mainScreen'
import { HS_URL, registerUser, waitForSynapse } from '../support/synapse'
import { PageServer } from '../support/timeline'

const newProfile = profilesPerTest()
const pages = new PageServer()
beforeAll(async () => {
  await waitForSynapse()
  await pages.start()
})
afterAll(() => pages.stop())

type TripWindow = Window & { __tripped: string[] }

/**
 * Installed before the app's own code: any payload that runs calls one of
 * these, and any markup the policy had to refuse raises a violation.
 */
function tripwire(): void {
  const tripped: string[] = []
  ;(window as unknown as TripWindow).__tripped = tripped
  for (const name of ['alert', 'confirm', 'prompt', 'print'] as const) {
    Object.defineProperty(window, name, {
      value: (...args: unknown[]) => {
        tripped.push(`${name}(${args.map(String).join(', ')})`)
        return null
      },
      writable: false,
      configurable: false,
    })
  }
  // Refused handlers name the element they sat on, so a finding says where.
  document.addEventListener(
    'securitypolicyviolation',
    (e) => {
      const el = e.target instanceof Element ? e.target : null
      const where = el
        ? `${el.isConnected ? 'on the page' : 'detached'}: ${el.outerHTML.slice(0, 160)} in ${el.parentElement?.outerHTML.slice(0, 200) ?? 'no parent'}`
        : String(e.target)
      tripped.push(`policy: ${e.violatedDirective} ${e.blockedURI} ${e.sample} ${where}`)
    },
    true,
  )
}

// The sign-in screen's own analytics (see contentPolicy.test.ts): the one
// address off this machine the app asks for, and never from a message.
const ANALYTICS_SCRIPT = 'https://stats.velmo.chat/script.js'
const PREVIEW_QUERY = new RegExp(
  `^${HS_URL.replace(/[.]/g, '\\.')}/_matrix/(client/v1/media|media/v3)/preview_url\\?`,
)

/**
 * Where a request may go: the app, its homeserver and the loopback preview
 * pages, all on this machine, and the object URLs the app makes of media it
 * fetched with the token.
 */
function foreign(url: string): boolean {
  if (url === ANALYTICS_SCRIPT) return false
  const { protocol, hostname } = new URL(url)
  if (protocol === 'blob:') return new URL(url.slice('blob:'.length)).origin !== APP_URL
  if (!['http:', 'https:', 'ws:', 'wss:'].includes(protocol)) return true
  return hostname !== '127.0.0.1' && hostname !== 'localhost'
}

interface ListState {
  ids: string[]
  findings: string[]
  atTop: boolean
  firstId: string | null
  rows: number
  overflow: number
}

/** What the list holds right now, and anything in it that should not be. */
function readList(): ListState {
  const list = document.querySelector<HTMLElement>('[data-testid="message-list"]')!
  const findings: string[] = []
  const forbidden =
    'script, iframe, object, embed, svg, math, img[src^="http"], [onerror], [onclick], form, style, link, meta, base, frame, portal, template, video[poster], [srcset], [formaction]'
  for (const el of list.querySelectorAll(forbidden)) {
    // The hover toolbar's own icons are the app's, not the message's.
    if (el.closest('.msg__tools') && el.tagName.toLowerCase() === 'svg') continue
    findings.push(`element: ${el.outerHTML.slice(0, 160)}`)
  }
  for (const el of list.querySelectorAll('*')) {
    for (const attr of el.getAttributeNames()) {
      if (/^on/i.test(attr)) findings.push(`handler ${attr} on <${el.tagName.toLowerCase()}>`)
    }
    const style = el.getAttribute('style') ?? ''
    if (/url\(|expression|position\s*:\s*(fixed|absolute)/i.test(style))
      findings.push(`style: ${style.slice(0, 120)}`)
  }
  for (const a of list.querySelectorAll('a[href]')) {
    const href = a.getAttribute('href')!
    if (!/^(https?:\/\/|mailto:|matrix:)/i.test(href)) findings.push(`link: ${href.slice(0, 120)}`)
  }
  for (const img of list.querySelectorAll('img[src], source[src], video[src], audio[src]')) {
    const src = img.getAttribute('src')!
    if (!src.startsWith(`blob:${location.origin}/`)) findings.push(`media: ${src.slice(0, 120)}`)
  }
  for (const guard of list.querySelectorAll('.row-guard'))
    findings.push(`row could not be drawn near ${guard.parentElement?.dataset.key ?? '?'}`)
  const rows = [...list.querySelectorAll<HTMLElement>('[data-mid]')]
  return {
    ids: rows.map((r) => r.dataset.mid!),
    findings,
    atTop: [...list.querySelectorAll('.timeline__edge')].some(
      (p) => p.textContent === 'Beginning of the conversation',
    ),
    firstId: rows[0]?.dataset.mid ?? null,
    rows: rows.length,
    overflow: list.scrollWidth - list.clientWidth,
  }
}

const widthOf = (page: Page) => page.evaluate(() => document.documentElement.scrollWidth)

describe('a conversation full of hostile content', () => {
  it('shows every payload as inert text: nothing runs, nothing loads from elsewhere, nothing spills', async () => {
    const reader = await registerUser({ prefix: 'reader' })
    const writer = await registerUser({ prefix: 'writer' })
    const seedStart = Date.now()
    const room = await seedHostileRoom(writer, reader, pages)
    const seedMs = Date.now() - seedStart
    const placed = Object.values(room.placements).reduce((a, b) => a + b, 0)
    console.info(`placed ${placed} payloads in ${seedMs} ms`, room.placements, room.refused)
    expect(placed).toBeGreaterThanOrEqual(200)
    expect(room.displayNames.length).toBeGreaterThanOrEqual(6)

    const profile = await newProfile()
    await useSkin(profile, 'classic')
    await profile.context.addInitScript(tripwire)
    const requests: string[] = []
    profile.context.on('request', (r: Request) => requests.push(r.url()))
    await profile.context.route(ANALYTICS_SCRIPT, (route) => route.abort())
    const dialogs: string[] = []
    profile.context.on('page', (p) =>
      p.on('dialog', (d) => {
        dialogs.push(`${d.type()}: ${d.message()}`)
        void d.dismiss()
      }),
    )
    const page = await profile.open('/login')
    page.on('dialog', (d) => {
      dialogs.push(`${d.type()}: ${d.message()}`)
      void d.dismiss()
    })
    await page.setViewportSize(DESKTOP)

    await photographFailure(page, 'hostile', async () => {
      await signInToMain(page, reader)
      await page.getByTestId('sidebar').locator(`[data-room-id="${room.roomId}"]`).click()
      const list = page.getByTestId('message-list')
      await list.locator('[data-mid]').filter({ hasText: room.lastWord }).waitFor()

      // The preview cards read the payloads as text, exactly.
      const cards = list.locator('a.card')
      await expect.poll(() => cards.count(), { timeout: 30_000 }).toBeGreaterThan(0)
      const titles = await list.locator('.card__title').allTextContents()
      expect(titles.some((t) => room.previewTitles.includes(t))).toBe(true)
      // So do the sender names.
      const names = await list.locator('.msg__name').allTextContents()
      expect(names.some((n) => room.displayNames.includes(n))).toBe(true)

      const seen = new Set<string>()
      const findings = new Set<string>()
      const take = (state: ListState) => {
        state.ids.forEach((id) => seen.add(id))
        state.findings.forEach((f) => findings.add(f))
        if (state.overflow > 0) findings.add(`the list scrolls sideways by ${state.overflow}px`)
        expect(state.rows).toBeLessThanOrEqual(150)
      }
      take(await page.evaluate(readList))
      await screenshot(page, 'hostile-desktop')
      expect(await widthOf(page)).toBeLessThanOrEqual(DESKTOP.width)

      // Up to the beginning: the window moves back and older pages load.
      const scrollStart = Date.now()
      const firstIds = new Set<string | null>()
      for (;;) {
        await page.evaluate(() => {
          const el = document.querySelector<HTMLElement>('[data-testid="message-list"]')!
          el.scrollTop = 0
          el.dispatchEvent(new Event('scroll'))
        })
        await page.waitForTimeout(120)
        const now = await page.evaluate(readList)
        take(now)
        firstIds.add(now.firstId)
        if (now.atTop) break
        if (Date.now() - scrollStart > 120_000) throw new Error('never reached the beginning')
      }
      await screenshot(page, 'hostile-desktop-top')
      expect(firstIds.size).toBeGreaterThan(3)
      const upMs = Date.now() - scrollStart

      // And down again to the newest message.
      for (;;) {
        await page.evaluate(() => {
          const el = document.querySelector<HTMLElement>('[data-testid="message-list"]')!
          el.scrollTop = el.scrollHeight
          el.dispatchEvent(new Event('scroll'))
        })
        await page.waitForTimeout(80)
        const now = await page.evaluate(readList)
        take(now)
        if (now.ids.includes(room.shownIds.at(-1)!)) break
        if (Date.now() - scrollStart > 170_000) throw new Error('never came back to the newest')
      }
      await list.locator('[data-mid]').filter({ hasText: room.lastWord }).waitFor()
      console.info(`scrolled up in ${upMs} ms, and back in ${Date.now() - scrollStart - upMs} ms`)

      // Every well-formed message was drawn as a row on the way.
      expect(room.shownIds.filter((id) => !seen.has(id))).toEqual([])
      expect([...findings]).toEqual([])

      await page.setViewportSize(PHONE)
      await list.waitFor()
      await page.waitForTimeout(300)
      take(await page.evaluate(readList))
      await screenshot(page, 'hostile-phone')
      expect(await widthOf(page)).toBeLessThanOrEqual(PHONE.width)
      expect([...findings]).toEqual([])

      expect(await page.evaluate(() => (window as unknown as TripWindow).__tripped)).toEqual([])
      expect(dialogs).toEqual([])
      expect(requests.filter(foreign)).toEqual([])
      // The hostile addresses reach the homeserver only, as the pages to
      // preview: it, not the reader, decides whether to fetch them.
      const mentioning = requests.filter((u) => u.includes('evil.example'))
      expect(mentioning.filter((u) => !PREVIEW_QUERY.test(u))).toEqual([])
    })
  }, 240_000)
})
