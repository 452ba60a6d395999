import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { mainScreenReady, profilesPerTest, signOutFromMenu } from '../support/browser'
import { api, sendText } from '../support/matrix'
import {
  DESKTOP,
  photographFailure,
  screenshot,
  seedAccount,
  signInToMain,
  useSkin,
} from '../support/mainScreen'
import { registerUser, waitForSynapse } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

const sidebar = (page: Page) => page.getByTestId('sidebar')
const rail = (page: Page) => page.getByRole('navigation', { name: 'Spaces' })
const row = (page: Page, roomId: string) => sidebar(page).locator(`[data-room-id="${roomId}"]`)

async function databasesOf(page: Page, userId: string): Promise<string[]> {
  return page.evaluate(
    async (id) =>
      (await indexedDB.databases()).map((d) => d.name ?? '').filter((n) => n.includes(id)),
    userId,
  )
}

describe('the main screen in the classic look', () => {
  it('lists what the account has, follows the other person live, and signs out cleanly', async () => {
    const me = await registerUser({ prefix: 'main' })
    const other = await registerUser({ prefix: 'peer' })
    const seeded = await seedAccount(me, other)
    const profile = await newProfile()
    await useSkin(profile, 'classic')
    const page = await profile.open('/login')
    await photographFailure(page, 'classic-desktop', async () => {
      await page.setViewportSize(DESKTOP)
      await signInToMain(page, me)

      // Rooms, the DM, the pending invite and the space are all there.
      await sidebar(page).getByText('Design review', { exact: true }).waitFor()
      await row(page, seeded.dmRoomId).waitFor()
      await sidebar(page).getByText('#Launch plans', { exact: true }).waitFor()
      await rail(page).getByRole('button', { name: 'Engineering' }).waitFor()
      await screenshot(page, 'classic-desktop-seeded')

      // An invite sent now arrives without a reload and can be accepted.
      const hot = await api<{ room_id: string }>(other, 'POST', '/createRoom', {
        name: 'Hot topic',
        preset: 'private_chat',
        invite: [me.userId],
      })
      const invite = sidebar(page).locator(`[data-invite-id="${hot.room_id}"]`)
      await invite.getByText('Hot topic').waitFor({ timeout: 20_000 })
      await invite.getByRole('button', { name: 'Accept' }).click()
      await row(page, hot.room_id).waitFor({ timeout: 20_000 })

      // Unread and mention counts rise as the other person writes, and fall once read.
      await sendText(other, seeded.dmRoomId, 'one')
      await sendText(other, seeded.dmRoomId, 'two')
      await expect
        .poll(() => row(page, seeded.dmRoomId).textContent(), { timeout: 20_000 })
        .toMatch(/2\s*$/)
      await sendText(other, hot.room_id, `${me.userId} a question for you`, {
        'm.mentions': { user_ids: [me.userId] },
      })
      const mention = row(page, hot.room_id).locator('.count-badge--mention')
      await expect.poll(() => mention.textContent(), { timeout: 20_000 }).toBe('1')
      await row(page, hot.room_id).click()
      await page
        .getByTestId('main')
        .getByRole('heading', { name: /^#Hot topic/ })
        .waitFor()
      await expect.poll(() => mention.count(), { timeout: 20_000 }).toBe(0)
      await row(page, seeded.dmRoomId).click()
      await expect
        .poll(() => row(page, seeded.dmRoomId).locator('.count-badge').count(), { timeout: 20_000 })
        .toBe(0)

      // Choosing a space narrows the list to its conversations.
      await rail(page).getByRole('button', { name: 'Engineering' }).click()
      await sidebar(page).getByText('Backend', { exact: true }).waitFor()
      await sidebar(page).getByText('Design review', { exact: true }).waitFor({ state: 'hidden' })
      await page.getByTitle('Everything').first().click()
      await sidebar(page).getByText('Design review', { exact: true }).waitFor()

      // A space is created from the rail and selected.
      await rail(page).getByRole('button', { name: 'Create a space' }).click()
      const create = page.getByRole('dialog', { name: 'Create a space' })
      expect(await create.getByRole('button', { name: 'Create space' }).isDisabled()).toBe(true)
      await create.getByLabel('Space name').fill('  Marketing  ')
      await create.getByRole('button', { name: 'Create space' }).click()
      await sidebar(page)
        .getByRole('button', { name: /^Marketing/ })
        .waitFor({ timeout: 20_000 })
      await rail(page).getByRole('button', { name: 'Marketing' }).waitFor()
      await page.getByTitle('Everything').first().click()

      // Chat focus hides everything around the conversation; Escape brings it back.
      await row(page, seeded.rooms['Design review']!).click()
      await page.keyboard.press('Control+.')
      await sidebar(page).waitFor({ state: 'hidden' })
      expect(await rail(page).isVisible()).toBe(false)
      await screenshot(page, 'classic-desktop-focus')
      await page.keyboard.press('Escape')
      await sidebar(page).waitFor()
      await page.getByRole('button', { name: 'Hide sidebar' }).click()
      await sidebar(page).waitFor({ state: 'hidden' })
      await page.getByRole('button', { name: 'Show sidebar' }).click()
      await sidebar(page).waitFor()

      // Signing out ends the device on the server and leaves nothing of the account behind.
      expect(await databasesOf(page, me.userId)).not.toEqual([])
      await signOutFromMenu(page, me.username)
      expect(await databasesOf(page, me.userId)).toEqual([])
    })
  }, 180_000)

  it('unlocks a second device from the strip, which can be put away for the session', async () => {
    const me = await registerUser({ prefix: 'strip' })
    const first = await (await newProfile()).open('/login')
    await first.setViewportSize(DESKTOP)
    const code = await signInToMain(first, me)
    expect(code).toBeTruthy()

    const profile = await newProfile()
    await useSkin(profile, 'classic')
    const page = await profile.open('/login')
    await photographFailure(page, 'strip', async () => {
      await page.setViewportSize(DESKTOP)
      await signInToMain(page, me, { firstTime: false })
      const locked = page.getByText('Your message history is locked on this device.')
      await locked.waitFor({ timeout: 30_000 })
      await screenshot(page, 'strip-locked')
      await page.getByRole('button', { name: 'Dismiss for now' }).click()
      await locked.waitFor({ state: 'detached' })
      await page.reload()
      await mainScreenReady(page)
      expect(await locked.count()).toBe(0)

      // A new tab is a new browser session: the strip is back, and restores.
      // The first tab goes first, so the new one owns the product at once.
      const address = page.url()
      await page.close()
      const tab = await profile.context.newPage()
      await tab.setViewportSize(DESKTOP)
      await tab.goto(address)
      const strip = tab.getByText('Your message history is locked on this device.')
      await photographFailure(tab, 'strip-new-tab', () => strip.waitFor({ timeout: 60_000 }))
      await tab.getByRole('button', { name: 'Restore access' }).click()
      await tab.getByPlaceholder('Recovery key or phrase').fill('EsTr aaaa bbbb')
      await tab.getByRole('button', { name: 'Unlock' }).click()
      await tab
        .getByText("That recovery key or phrase didn't match. Check for typos and try again.")
        .waitFor()
      await tab.getByRole('button', { name: 'OK' }).click()
      await tab.getByRole('button', { name: 'Restore access' }).click()
      await tab.getByPlaceholder('Recovery key or phrase').fill(code!)
      await tab.getByRole('button', { name: 'Unlock' }).click()
      await strip.waitFor({ state: 'detached', timeout: 60_000 })
    })
  }, 180_000)
})
