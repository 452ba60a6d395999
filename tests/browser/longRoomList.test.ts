// A long room list draws its first screenfuls at once and the rest as the
// reader scrolls or arrows down to it; every room stays reachable.
import { beforeAll, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { profilesPerTest } from '../support/browser'
import { api } from '../support/matrix'
import {
  DESKTOP,
  photographFailure,
  screenshot,
  signInToMain,
  useSkin,
} from '../support/mainScreen'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'

const ROOMS = 90
const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

const sidebar = (page: Page) => page.getByTestId('sidebar')
const drawnRows = (page: Page) => sidebar(page).locator('button[data-room-id]').count()

async function createRooms(user: RegisteredUser): Promise<void> {
  // In order, so "Long 0" is the oldest and lists last.
  for (let i = 0; i < ROOMS; i += 10) {
    await Promise.all(
      Array.from({ length: Math.min(10, ROOMS - i) }, (_, j) =>
        api(user, 'POST', '/createRoom', { name: `Long ${i + j}`, preset: 'private_chat' }),
      ),
    )
  }
}

/** A fresh account with a long list, signed in at desktop width. */
async function withLongList(
  name: string,
  steps: (page: Page) => Promise<void>,
  skin?: string,
): Promise<void> {
  const me = await registerUser({ prefix: 'long' })
  await createRooms(me)
  const profile = await newProfile()
  if (skin) await useSkin(profile, skin)
  const page = await profile.open('/login')
  await photographFailure(page, name, async () => {
    await page.setViewportSize(DESKTOP)
    await signInToMain(page, me)
    await sidebar(page).getByText('Long 89', { exact: true }).waitFor()
    await steps(page)
  })
}

// The desktop sidebar; the phone layout lists conversations with a component of its own.
it.each(['branches', 'classic'])(
  'draws the rest of a long list as the reader scrolls to it (%s look)',
  async (look) => {
    await withLongList(
      `long-list-${look}`,
      async (page) => {
        await page.waitForTimeout(500)
        // Only the first screenfuls are drawn; the oldest room is not yet.
        expect(await drawnRows(page)).toBeLessThan(ROOMS)
        expect(await sidebar(page).getByText('Long 0', { exact: true }).count()).toBe(0)

        // Scrolling down over the list brings the rest in.
        await sidebar(page).getByText('Long 89', { exact: true }).hover()
        for (let i = 0; i < 12; i++) await page.mouse.wheel(0, 800)
        await sidebar(page).getByText('Long 0', { exact: true }).waitFor()
        await screenshot(page, `long-list-bottom-${look}`)
        await sidebar(page).getByText('Long 0', { exact: true }).click()
        await page
          .getByRole('heading', { name: /^#Long 0/ })
          .first()
          .waitFor()
      },
      look === 'classic' ? 'classic' : undefined,
    )
  },
)

it('reaches the last room of a long list with the arrow keys', async () => {
  await withLongList('long-list-keys', async (page) => {
    await sidebar(page)
      .getByRole('button', { name: /Long 89/ })
      .first()
      .focus()
    for (let i = 0; i < ROOMS - 1; i++) await page.keyboard.press('ArrowDown')
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.textContent ?? ''))
      .toContain('Long 0')
  })
})
