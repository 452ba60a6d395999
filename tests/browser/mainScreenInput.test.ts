import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { profilesPerTest, unnamedButtons } from '../support/browser'
import { createRoom } from '../support/matrix'
import {
  DESKTOP,
  PHONE,
  photographFailure,
  screenshot,
  seedAccount,
  signInToMain,
  useSkin,
} from '../support/mainScreen'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

const HOSTILE_NAMES = [
  '<img src=x onerror="window.__pwned=1">',
  '<script>window.__pwned=1</script>',
  '\u202Eevil\u202C name with bidi \u2066controls\u2069',
  `long-${'W'.repeat(10_000)}`,
  '"><svg onload=window.__pwned=1>',
]

/** Conversations and a space dressed to break the list, with pictures from elsewhere. */
async function seedHostile(me: RegisteredUser): Promise<string[]> {
  const ids: string[] = []
  for (const name of HOSTILE_NAMES)
    ids.push(
      await createRoom(me, {
        name,
        topic: `<b onmouseover=window.__pwned=1>${name}</b>`,
        preset: 'private_chat',
        initial_state: [
          {
            type: 'm.room.avatar',
            state_key: '',
            content: { url: 'https://evil.example/track.png' },
          },
        ],
      }),
    )
  await createRoom(me, {
    name: `<img src=x onerror=window.__pwned=1>${'Ж'.repeat(5_000)}`,
    preset: 'private_chat',
    creation_content: { type: 'm.space' },
    initial_state: [
      { type: 'm.room.avatar', state_key: '', content: { url: 'http://evil.example/a.png' } },
    ],
  })
  return ids
}

/** Requests that leave this machine: nothing outside may learn what is on screen. */
function foreignRequests(page: Page): string[] {
  const seen: string[] = []
  page.on('request', (r) => {
    const host = new URL(r.url()).hostname
    if (!['127.0.0.1', 'localhost'].includes(host) && !r.url().startsWith('data:'))
      seen.push(r.url())
  })
  return seen
}

describe('the main screen under hostile names', () => {
  it.each(['classic', 'branchy'])(
    'shows them as inert, cut text with nothing fetched from elsewhere (%s)',
    async (skin) => {
      const me = await registerUser({ prefix: 'hostile' })
      const ids = await seedHostile(me)
      const profile = await newProfile()
      await useSkin(profile, skin)
      const page = await profile.open('/login')
      const foreign = foreignRequests(page)
      await photographFailure(page, `hostile-${skin}`, async () => {
        await page.setViewportSize(DESKTOP)
        await signInToMain(page, me)
        const sidebar = page.getByTestId('sidebar')
        for (const id of ids) await sidebar.locator(`[data-room-id="${id}"]`).waitFor()
        // The markup is shown as the text it is.
        await sidebar.getByText('<script>window.__pwned=1</script>').waitFor()
        const width = await sidebar.evaluate((el) => el.getBoundingClientRect().width)
        expect(width).toBeLessThanOrEqual(skin === 'classic' ? 270 : 280)
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(
          DESKTOP.width,
        )
        // Opening one shows its name and topic, still as text.
        await sidebar.locator(`[data-room-id="${ids[1]}"]`).click()
        await page.getByTestId('message-list').waitFor()
        await page.getByTestId('message-list').hover()
        await screenshot(page, `hostile-${skin}`)

        await page.setViewportSize(PHONE)
        await page.waitForTimeout(300)
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(
          PHONE.width,
        )
        await screenshot(page, `hostile-${skin}-phone`)
        expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined()
        expect(foreign).toEqual([])
      })
    },
    120_000,
  )
})

describe('the main screen by keyboard', () => {
  it('reaches and opens conversations from the keyboard, and names every icon button', async () => {
    const me = await registerUser({ prefix: 'keys' })
    const other = await registerUser({ prefix: 'keyspeer' })
    const seeded = await seedAccount(me, other)
    const profile = await newProfile()
    await useSkin(profile, 'classic')
    const page = await profile.open('/login')
    await photographFailure(page, 'keyboard', async () => {
      await page.setViewportSize(DESKTOP)
      await signInToMain(page, me)
      expect(await unnamedButtons(page)).toEqual([])

      // Tab moves into the list; arrows move between rows; Enter opens one.
      const first = page.getByTestId('sidebar').locator('[data-room-id]').first()
      await first.waitFor()
      for (let i = 0; i < 40; i++) {
        if (await first.evaluate((el) => el === document.activeElement)) break
        await page.keyboard.press('Tab')
      }
      expect(await first.evaluate((el) => el === document.activeElement)).toBe(true)
      // The focus ring is drawn.
      expect(await first.evaluate((el) => getComputedStyle(el).outlineStyle)).not.toBe('none')
      await page.keyboard.press('ArrowDown')
      const focused = await page.evaluate(() =>
        document.activeElement?.getAttribute('data-room-id'),
      )
      expect(focused).toBe(seeded.dmRoomId)
      await page.keyboard.press('Enter')
      await page.getByTestId('message-list').waitFor()
      expect(await unnamedButtons(page)).toEqual([])

      // Ctrl+\ folds the spaces rail away and back.
      await page.keyboard.press('Control+\\')
      await expect
        .poll(() =>
          page.getByRole('navigation', { name: 'Spaces' }).evaluate((el) => el.clientWidth),
        )
        .toBe(0)
      await page.keyboard.press('Control+\\')
      await expect
        .poll(() =>
          page.getByRole('navigation', { name: 'Spaces' }).evaluate((el) => el.clientWidth),
        )
        .toBeGreaterThan(0)
    })
  }, 120_000)
})

describe('the main screen on a phone', () => {
  it.each(['classic', 'branchy'])(
    'goes from the list to a conversation and back, with the tab bar only on the list (%s)',
    async (skin) => {
      const me = await registerUser({ prefix: 'phone' })
      const other = await registerUser({ prefix: 'phonepeer' })
      const seeded = await seedAccount(me, other)
      const profile = await newProfile()
      await useSkin(profile, skin)
      const page = await profile.open('/login')
      await photographFailure(page, `phone-${skin}`, async () => {
        await page.setViewportSize(PHONE)
        await signInToMain(page, me)
        const tabs = page.getByRole('navigation', { name: 'Sections' })
        await tabs.waitFor()
        const list = page.getByTestId(skin === 'classic' ? 'sidebar' : 'mobile-home')
        await list.locator(`[data-room-id="${seeded.rooms['Design review']}"]`).click()
        await page
          .getByTestId('main')
          .getByRole('heading', { name: /^#Design review/ })
          .waitFor()
        await tabs.waitFor({ state: 'detached' })
        expect(await list.isVisible()).toBe(false)
        await screenshot(page, `phone-${skin}-conversation`)
        await page.getByRole('button', { name: 'Back to conversations' }).click()
        await list.waitFor()
        await tabs.waitFor()
        await tabs.getByRole('button', { name: 'Favorites' }).click()
        await screenshot(page, `phone-${skin}-favorites`)
        await tabs.getByRole('button', { name: 'Chats' }).click()
        await list.locator(`[data-room-id="${seeded.dmRoomId}"]`).waitFor()
      })
    },
    120_000,
  )
})
