import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { mainScreenReady, profilesPerTest } from '../support/browser'
import { api } from '../support/matrix'
import {
  DESKTOP,
  PHONE,
  photographFailure,
  screenshot,
  seedAccount,
  seedCrowd,
  signInToMain,
} from '../support/mainScreen'
import { HS_URL, registerUser, waitForSynapse } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

// Each look, with the width it is laid out for. The tree skins have their own
// phone list; the others keep the sidebar on phones too.
const LOOKS = [
  { skin: 'classic', size: DESKTOP, list: 'sidebar' },
  { skin: 'crisplight', size: DESKTOP, list: 'sidebar' },
  { skin: 'crispdark', size: DESKTOP, list: 'sidebar' },
  { skin: 'branchy', size: DESKTOP, list: 'sidebar' },
  { skin: 'simple', size: DESKTOP, list: 'sidebar' },
  { skin: 'branchy', size: PHONE, list: 'mobile-home' },
  { skin: 'simple', size: PHONE, list: 'mobile-home' },
  { skin: 'classic', size: PHONE, list: 'sidebar' },
] as const

async function switchLook(page: Page, skin: string, size: { width: number; height: number }) {
  await page.setViewportSize(size)
  // A look is chosen in the settings, which stores it and reloads.
  await page.evaluate((s) => localStorage.setItem('velmo_skin', s), skin)
  await page.reload()
  await mainScreenReady(page)
}

const sectionOrder = (page: Page) =>
  page.$$eval('[data-testid="sidebar"] [data-section]', (els) =>
    els.map((e) => (e as HTMLElement).dataset.section),
  )

describe('the main screen in every look', () => {
  it('renders a crowded account in each skin and width without an error', async () => {
    const me = await registerUser({ prefix: 'looks' })
    const other = await registerUser({ prefix: 'lookspeer' })
    await seedAccount(me, other)
    await seedCrowd(me, 32)
    const profile = await newProfile()
    const errors: string[] = []
    const page = await profile.open('/login')
    page.on('console', (msg) => {
      const where = msg.location().url
      // The browser itself reports every 404 of the homeserver, among them the
      // expected "none yet" answers of the encryption set-up; no script wrote these.
      if (msg.type() !== 'error') return
      if (msg.text().startsWith('Failed to load resource') && where.startsWith(HS_URL)) return
      errors.push(`${msg.text()} ${where}`)
    })
    await photographFailure(page, 'looks', async () => {
      await page.setViewportSize(DESKTOP)
      await signInToMain(page, me)
      for (const look of LOOKS) {
        await switchLook(page, look.skin, look.size)
        const rows = page.getByTestId(look.list).locator('[data-room-id]')
        await expect.poll(() => rows.count(), { timeout: 20_000 }).toBeGreaterThanOrEqual(30)
        await page.getByTestId(look.list).getByText('Crowd 01').first().waitFor()
        // Nothing is wider than the window.
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(
          look.size.width,
        )
        await screenshot(page, `${look.skin}-${look.size === PHONE ? 'phone' : 'desktop'}`)
      }
      expect(errors).toEqual([])
    })
  }, 240_000)

  it('carries the arranged sections to another device of the same account', async () => {
    const me = await registerUser({ prefix: 'arrange' })
    const other = await registerUser({ prefix: 'arrangepeer' })
    const seeded = await seedAccount(me, other)
    await api(
      me,
      'PUT',
      `/user/${encodeURIComponent(me.userId)}/rooms/${encodeURIComponent(seeded.rooms['Design review']!)}/tags/m.favourite`,
      { order: 0.5 },
    )
    await seedCrowd(me, 1)
    const first = await (await newProfile()).open('/login')
    await photographFailure(first, 'arrange', async () => {
      await first.setViewportSize(DESKTOP)
      await signInToMain(first, me)
      await expect
        .poll(() => sectionOrder(first), { timeout: 20_000 })
        .toEqual(['fav', 'convo', 'dm'])

      await first.getByRole('button', { name: 'Arrange sections' }).click()
      const dialog = first.getByRole('dialog', { name: 'Arrange sections' })
      await dialog.getByRole('button', { name: 'Move Conversations up' }).click()
      await dialog.getByRole('button', { name: 'Hide Direct messages' }).click()
      await dialog.getByRole('button', { name: 'Hide Favorites' }).click()
      // The last section left showing cannot be hidden.
      expect(await dialog.getByRole('button', { name: 'Hide Conversations' }).isDisabled()).toBe(
        true,
      )
      await dialog.getByRole('button', { name: 'Show Favorites' }).click()
      await dialog.getByRole('button', { name: 'Done' }).click()
      await expect.poll(() => sectionOrder(first)).toEqual(['convo', 'fav'])
      await first.getByTestId('sidebar').locator('[data-section="fav"] button').first().click()
      await expect.poll(() => first.locator('[data-section="fav"] [data-room-id]').count()).toBe(0)
    })

    const second = await (await newProfile()).open('/login')
    await photographFailure(second, 'arrange-second', async () => {
      await second.setViewportSize(DESKTOP)
      // A second device: no new encryption set-up, its history is locked until restored.
      await signInToMain(second, me, { firstTime: false })
      await expect.poll(() => sectionOrder(second), { timeout: 20_000 }).toEqual(['convo', 'fav'])
      expect(await second.locator('[data-section="fav"] [data-room-id]').count()).toBe(0)
      await screenshot(second, 'arranged-on-second-device')
    })
  }, 180_000)
})
