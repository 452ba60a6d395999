import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import {
  fillSignIn,
  mainScreenReady,
  newProfile,
  signOutFromMenu,
  type Profile,
} from '../support/browser'
import { HS_URL, registerUser, uniqueName, waitForSynapse } from '../support/synapse'

let profile: Profile

beforeAll(() => waitForSynapse())
beforeEach(async () => {
  profile = await newProfile()
})
afterEach(async () => {
  expect(profile.pageErrors).toEqual([])
  await profile.close()
})

// The account menu at the foot of the sidebar names who is signed in.
const signedInUser = (page: Page, name: string) =>
  page.getByTestId('sidebar').getByText(name, { exact: true })
const errorText = (page: Page) => page.getByRole('alert').textContent()

describe('sign-in screen', () => {
  it('registers, signs out, signs in again and keeps the session across a reload', async () => {
    const name = uniqueName('flow')
    const page = await profile.open('/')
    await page.waitForURL('**/login')
    expect(await page.locator('html').getAttribute('data-skin')).toBe('branchy')
    expect(await page.evaluate(() => localStorage.getItem('velmo.theme'))).toBe('dark')

    await page.getByRole('button', { name: 'Create an account' }).click()
    await page.getByRole('heading', { name: /Create your account/ }).waitFor()
    await fillSignIn(page, HS_URL, name, 'correct-horse-battery')
    const registered = page.waitForResponse(
      (r) =>
        r.url().includes('/_matrix/client/v3/register') &&
        r.request().method() === 'POST' &&
        r.status() === 200,
    )
    await page.getByRole('button', { name: 'Create account' }).click()
    const issued = (await (await registered).json()) as {
      access_token: string
      refresh_token?: string
    }
    await page.waitForURL((url) => url.pathname === '/')
    await signedInUser(page, name).waitFor()
    // The signed-in layer runs the account's client, crypto engine included.
    await mainScreenReady(page)
    expect(await page.title()).toBe('Velmo Chat')

    // Tokens never sit in local storage in the clear.
    const stored = await page.evaluate(() => localStorage.getItem('velmo.sessions') ?? '')
    expect(stored).toContain(`@${name}:localhost`)
    expect(stored).toContain('velmo-sealed:v1:')
    const record = JSON.parse(stored) as {
      sessions: { accessToken: string; refreshToken?: string }[]
    }
    for (const session of record.sessions) {
      expect(session.accessToken).toMatch(/^velmo-sealed:v1:/)
      if (session.refreshToken) expect(session.refreshToken).toMatch(/^velmo-sealed:v1:/)
    }
    // Nor anywhere else the page can write to in the clear.
    const everything = await page.evaluate(() =>
      [localStorage, sessionStorage]
        .flatMap((area) => Object.keys(area).map((key) => `${key}=${area.getItem(key)}`))
        .join('\n'),
    )
    expect(issued.access_token.length).toBeGreaterThan(8)
    expect(everything).not.toContain(issued.access_token)
    if (issued.refresh_token) expect(everything).not.toContain(issued.refresh_token)

    await page.reload()
    await signedInUser(page, name).waitFor()

    await signOutFromMenu(page, name)
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('velmo.sessions')!))).toEqual({
      activeUserId: null,
      sessions: [],
    })

    await fillSignIn(page, HS_URL, name, 'correct-horse-battery')
    await page.keyboard.press('Enter')
    await page.waitForURL((url) => url.pathname === '/')
    await signedInUser(page, name).waitFor()
  })

  it('shows the server’s refusals in the product’s words and keeps what was typed', async () => {
    const user = await registerUser({ prefix: 'taken' })
    const page = await profile.open('/login')
    await fillSignIn(page, HS_URL, user.username, 'not-the-password')
    await page.getByRole('button', { name: 'Sign in' }).click()
    expect(await errorText(page)).toBe(
      'Nope — that didn’t work. You sure you’ve got the right details?',
    )
    expect(await page.inputValue('#username')).toBe(user.username)

    await page.getByRole('button', { name: 'Create an account' }).click()
    expect(await page.getByRole('alert').count()).toBe(0)
    expect(await page.inputValue('#homeserver')).toBe(HS_URL)
    await page.getByRole('button', { name: 'Create account' }).click()
    expect(await errorText(page)).toBe('That username’s taken. Try another one.')
  })

  it.each([
    ['unreachable', 'http://127.0.0.1:1'],
    ['malformed', 'http://exa mple:99999'],
  ])('shows the generic message for an %s homeserver without throwing', async (_, server) => {
    const page = await profile.open('/login')
    await fillSignIn(page, server, 'someone', 'pw')
    await page.getByRole('button', { name: 'Sign in' }).click()
    expect(await errorText(page)).toBe(
      'Nope — that didn’t work. You sure you’ve got the right details?',
    )
    expect(await page.getByRole('button', { name: 'Sign in' }).isEnabled()).toBe(true)
  })

  it('keeps the submit button off until every field is filled', async () => {
    const page = await profile.open('/login')
    const submit = page.getByRole('button', { name: 'Sign in' })
    await fillSignIn(page, '   ', 'bob', 'pw')
    expect(await submit.isDisabled()).toBe(true)
    await fillSignIn(page, 'acme', '  ', 'pw')
    expect(await submit.isDisabled()).toBe(true)
    await fillSignIn(page, 'acme', 'bob', '')
    expect(await submit.isDisabled()).toBe(true)
    await page.press('#username', 'Enter')
    expect(await page.getByRole('alert').count()).toBe(0)
  })

  it('pre-fills from the link and focuses the password', async () => {
    const page = await profile.open('/login?hs=https://Acme.velmo.chat/&user=@bob')
    expect(await page.inputValue('#homeserver')).toBe('acme')
    expect(await page.inputValue('#username')).toBe('bob')
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('password')

    const other = await profile.open('/login?server=https://matrix.example.org&username=carol')
    expect(await other.inputValue('#homeserver')).toBe('https://matrix.example.org')
  })

  it('counts one analytics view on the hosted sign-in screen, and none once signed in', async () => {
    const user = await registerUser({ prefix: 'stats' })
    const page = await profile.open('/login')
    const script = page.locator('#umami-analytics')
    expect(await script.count()).toBe(1)
    expect(await script.getAttribute('data-auto-track')).toBe('false')
    await fillSignIn(page, HS_URL, user.username, user.password)
    await page.keyboard.press('Enter')
    await page.waitForURL((url) => url.pathname === '/')
    expect(await script.count()).toBe(0)
  })

  it('starts signed out on a corrupt stored value and keeps the value until the next write', async () => {
    const page = await profile.open('/login')
    await page.evaluate(() => localStorage.setItem('velmo.sessions', '{not json'))
    await page.goto(page.url().replace('/login', '/settings'))
    await page.waitForURL('**/login')
    expect(await page.evaluate(() => localStorage.getItem('velmo.sessions'))).toBe('{not json')
  })
})

describe('routing', () => {
  it('follows the guard rules for signed-out and signed-in visitors', async () => {
    const user = await registerUser({ prefix: 'guard' })
    const page = await profile.open('/settings?hs=acme')
    await page.waitForURL('**/login?hs=acme')
    await page.goto(page.url().replace(/\/login.*/, '/no/such/page'))
    await page.waitForURL('**/login')

    await fillSignIn(page, HS_URL, user.username, user.password)
    await page.keyboard.press('Enter')
    await page.waitForURL((url) => url.pathname === '/')

    // The signed-in page keeps a sync request open, so the network never goes
    // idle: wait for the router to land on the expected address instead.
    const lands = async (p: string, expected: string) => {
      await page.goto(new URL(p, page.url()).href)
      await page.waitForURL((url) => url.pathname + url.search === expected, { timeout: 10_000 })
    }
    await lands('/login?hs=acme', '/')
    await lands('/login?add=1&hs=acme', '/login?add=1&hs=acme')
    expect(await page.getByRole('heading', { name: 'Add another account' }).count()).toBe(1)
    await lands('/?hs=a&x=1', '/?x=1')
    await lands('/somewhere/else', '/')

    // Escape on the settings screen goes back to the main screen.
    await lands('/settings', '/settings')
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    await page.keyboard.press('Escape')
    await page.waitForURL((url) => url.pathname === '/')
  })

  it('zooms in steps with the keyboard', async () => {
    const page = await profile.open('/login')
    const zoom = () => page.evaluate(() => document.documentElement.style.getPropertyValue('zoom'))
    await page.keyboard.press('Control+=')
    expect(await zoom()).toBe('1.15')
    await page.keyboard.press('Control+=')
    await page.keyboard.press('Control+=')
    expect(await zoom()).toBe('1.3')
    await page.keyboard.press('Control+-')
    expect(await zoom()).toBe('1.15')
    await page.keyboard.press('Control+0')
    expect(await zoom()).toBe('1')
    expect(await page.evaluate(() => localStorage.getItem('velmo.scale'))).toBe('1')
  })
})

describe('single-tab guard', () => {
  const heading = (page: Page) =>
    page.getByRole('heading', { name: 'Velmo is open in another tab' })

  it('moves the product between tabs and lets a duplicate take over when the owner closes', async () => {
    const first = await profile.open('/login')
    await first.locator('#homeserver').waitFor()
    const second = await profile.open('/login')
    await heading(second).waitFor()
    expect(await heading(first).count()).toBe(0)

    await second.getByRole('button', { name: 'Use Velmo here' }).click()
    await heading(first).waitFor()
    expect(await heading(second).count()).toBe(0)

    // Leaving the page is what tells the other tabs the owner is gone.
    await second.goto('about:blank')
    await second.close()
    await heading(first).waitFor({ state: 'detached', timeout: 5000 })
  })
})
