import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { newProfile, type Profile } from '../support/browser'

let profile: Profile
let page: Page

beforeEach(async () => {
  profile = await newProfile()
  // The debug handle (development hosts, ?debug=1) reaches the ui store.
  page = await profile.open('/login?debug=1')
  await page.waitForFunction(() => Boolean((window as unknown as { __velmo?: unknown }).__velmo))
})
afterEach(async () => {
  expect(profile.pageErrors).toEqual([])
  await profile.close()
})

type Kind = 'showConfirm' | 'showPrompt' | 'showAlert'

/** Opens a dialog through the ui store; its answer lands in window.__answer. */
async function open(kind: Kind, options: Record<string, unknown> = {}) {
  await page.evaluate(
    ([k, o]) => {
      const w = window as unknown as {
        __velmo: { ui: Record<string, (...a: unknown[]) => Promise<unknown>> }
        __answer: unknown
      }
      w.__answer = 'pending'
      void w.__velmo.ui[k as string]!('Are you sure?', o).then(
        (v) => (w.__answer = v === undefined ? 'settled' : v),
      )
    },
    [kind, options] as const,
  )
  await page.getByRole('dialog').waitFor()
}

const answer = () =>
  page
    .waitForFunction(() => (window as unknown as { __answer: unknown }).__answer !== 'pending')
    .then(() => page.evaluate(() => (window as unknown as { __answer: unknown }).__answer))

describe('application dialog', () => {
  it.each([
    ['the main button', true, async () => page.getByRole('button', { name: 'Delete' }).click()],
    ['Cancel', false, async () => page.getByRole('button', { name: 'Cancel' }).click()],
    ['Escape', false, async () => page.keyboard.press('Escape')],
    ['a click outside', false, async () => page.mouse.click(5, 5)],
  ])('confirm answered with %s gives %s', async (_, expected, act) => {
    await open('showConfirm', { title: 'Delete message', confirmLabel: 'Delete', danger: true })
    expect(await page.getByRole('heading', { name: 'Delete message' }).count()).toBe(1)
    await act()
    expect(await answer()).toBe(expected)
    expect(await page.getByRole('dialog').count()).toBe(0)
  })

  it('prompt gives the typed text on Enter, empty text when confirmed empty, null when cancelled', async () => {
    await open('showPrompt', { placeholder: 'Name' })
    await page.keyboard.type('Design review')
    await page.keyboard.press('Enter')
    expect(await answer()).toBe('Design review')

    await open('showPrompt')
    expect(await page.getByRole('dialog').getByRole('textbox').inputValue()).toBe('')
    await page.getByRole('button', { name: 'Confirm' }).click()
    expect(await answer()).toBe('')

    await open('showPrompt', { password: true })
    expect(await page.getByRole('dialog').locator('input[type=password]').count()).toBe(1)
    await page.keyboard.press('Escape')
    expect(await answer()).toBeNull()
  })

  it('alert has only its OK button and Escape dismisses it without reaching the page', async () => {
    await page.evaluate(() => {
      const w = window as unknown as { __escapes: number }
      w.__escapes = 0
      document.addEventListener('keydown', (e) => e.key === 'Escape' && w.__escapes++)
    })
    await open('showAlert')
    expect(await page.getByRole('dialog').getByRole('button').allTextContents()).toEqual(['OK'])
    await page.keyboard.press('Escape')
    expect(await answer()).toBe('settled')
    expect(await page.evaluate(() => (window as unknown as { __escapes: number }).__escapes)).toBe(
      0,
    )
  })
})
