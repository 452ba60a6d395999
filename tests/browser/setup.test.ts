import { readFile } from 'node:fs/promises'
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { fillSignIn, mainScreenReady, newProfile, type Profile } from '../support/browser'
import { HS_URL, uniqueName, waitForSynapse } from '../support/synapse'

let profile: Profile

beforeAll(() => waitForSynapse())
beforeEach(async () => {
  profile = await newProfile()
})
afterEach(async () => {
  expect(profile.pageErrors).toEqual([])
  await profile.close()
})

describe('first sign-in of a new account', () => {
  it('sets up encryption behind the overlay and hands over the recovery code once', async () => {
    const page = await profile.open('/login?debug=1')
    // Remember every overlay title that appears, however briefly.
    await page.evaluate(() => {
      const w = window as unknown as { __titles: string[] }
      w.__titles = []
      new MutationObserver(() => {
        for (const h of document.querySelectorAll('.setup-overlay h1')) {
          const t = h.textContent ?? ''
          if (!w.__titles.includes(t)) w.__titles.push(t)
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true })
    })
    await page.getByRole('button', { name: 'Create an account' }).click()
    await fillSignIn(page, HS_URL, uniqueName('fresh'), 'a-strong-password-9')
    await page.getByRole('button', { name: 'Create account' }).click()

    const code = page.getByTestId('recovery-code')
    await code.waitFor({ timeout: 60_000 })
    expect(await code.textContent()).toMatch(/^(\S{4} )+\S{1,4}$/)
    const titles = await page.evaluate(() => (window as unknown as { __titles: string[] }).__titles)
    expect(titles).toContain('Setting up your secure account…')

    const saved = page.getByRole('button', { name: "I've saved it" })
    expect(await saved.isDisabled()).toBe(true)
    await page.keyboard.press('Escape')
    expect(await code.isVisible()).toBe(true)

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download as a file' }).click(),
    ])
    expect(download.suggestedFilename()).toBe('velmo-recovery-code.txt')
    const text = await readFile((await download.path())!, 'utf8')
    expect(text).toBe(
      `Velmo Chat recovery code\n\n${await code.textContent()}\n\nKeep this somewhere safe. You'll need it to restore your encrypted messages if you lose access to your devices.`,
    )
    await saved.click()
    await code.waitFor({ state: 'detached' })

    const security = await page.evaluate(
      () =>
        (window as unknown as { __velmo: { chat: { security: Record<string, boolean> } } }).__velmo
          .chat.security,
    )
    expect(security).toMatchObject({
      hasRecovery: true,
      thisDeviceVerified: true,
      needsSetup: false,
    })
  }, 120_000)

  it('runs no automatic set-up after a reload, when the password is gone', async () => {
    const page = await profile.open('/login?debug=1')
    await page.getByRole('button', { name: 'Create an account' }).click()
    await fillSignIn(page, HS_URL, uniqueName('reload'), 'a-strong-password-9')
    await page.getByRole('button', { name: 'Create account' }).click()
    await page.getByTestId('recovery-code').waitFor({ timeout: 60_000 })
    await page.reload()
    await mainScreenReady(page)
    expect(await page.getByTestId('recovery-code').count()).toBe(0)
  }, 120_000)
})

describe('a server that cannot be reached', () => {
  it('shows the recovery panel after 15 s on a first start, and signs in again from there', async () => {
    const page = await profile.open('/login')
    // A stored session whose server is gone, and nothing cached for it.
    await page.evaluate(() => {
      const session = {
        homeserver: 'http://127.0.0.1:1',
        userId: '@gone:example.org',
        deviceId: 'DEV',
        accessToken: 'x',
      }
      localStorage.setItem(
        'velmo.sessions',
        JSON.stringify({ activeUserId: session.userId, sessions: [session] }),
      )
    })
    await page.goto(page.url().replace('/login', '/'))
    const heading = page.getByRole('heading', { name: 'Having trouble reaching your server' })
    await heading.waitFor({ timeout: 25_000 })
    expect(
      await page.getByText('We can’t connect to http://127.0.0.1:1.', { exact: false }).count(),
    ).toBe(1)
    expect(
      await page.evaluate(() => JSON.parse(localStorage.getItem('velmo.sessions')!).activeUserId),
    ).toBe('@gone:example.org')
    // Signing out ends with a fresh page load of the sign-in screen.
    const reloaded = page.waitForEvent('load')
    await page.getByRole('button', { name: 'Sign in again / switch server' }).click()
    await reloaded
    await page.waitForURL('**/login')
    expect(
      await page.evaluate(() => JSON.parse(localStorage.getItem('velmo.sessions')!).sessions),
    ).toEqual([])
  }, 60_000)

  it('shows the reconnect strip when a cached account loses its server, and clears it when it returns', async () => {
    const page = await profile.open('/login')
    await page.getByRole('button', { name: 'Create an account' }).click()
    await fillSignIn(page, HS_URL, uniqueName('offline'), 'a-strong-password-9')
    await page.getByRole('button', { name: 'Create account' }).click()
    await page.getByTestId('recovery-code').waitFor({ timeout: 60_000 })

    await page.route('http://127.0.0.1:8008/**', (route) => route.abort('connectionrefused'))
    await page.reload()
    // The cached sync makes the account usable at once; the outage shows as a strip.
    const strip = page.getByText(`Can’t reach ${HS_URL} — reconnecting…`)
    await strip.waitFor({ timeout: 40_000 })
    expect(
      await page.getByRole('heading', { name: 'Having trouble reaching your server' }).count(),
    ).toBe(0)

    await page.unroute('http://127.0.0.1:8008/**')
    await strip.waitFor({ state: 'detached', timeout: 60_000 })
  }, 150_000)
})

describe('when the encryption engine cannot start', () => {
  it('still signs in, says encryption is unavailable, and never leaves the overlay up', async () => {
    const page = await profile.open('/login')
    // The engine's module never arrives.
    await page.route('**/*.wasm', (route) => route.abort('failed'))
    await page.getByRole('button', { name: 'Create an account' }).click()
    await fillSignIn(page, HS_URL, uniqueName('nocrypto'), 'a-strong-password-9')
    await page.getByRole('button', { name: 'Create account' }).click()
    await page
      .getByRole('status')
      .getByText('Encryption is unavailable on this device.')
      .waitFor({ timeout: 60_000 })
    await mainScreenReady(page)
    // The automatic set-up gives up (no engine); its overlay goes away.
    await page.locator('.setup-overlay').waitFor({ state: 'detached', timeout: 30_000 })
    expect(await page.getByTestId('recovery-code').count()).toBe(0)
    expect(
      await page.evaluate(() => JSON.parse(localStorage.getItem('velmo.sessions')!).activeUserId),
    ).toMatch(/^@nocrypto/)
  }, 120_000)
})

describe('when the server refuses the new keys', () => {
  it('keeps the session, drops the overlay and says encryption is not set up', async () => {
    const page = await profile.open('/login')
    await page.route('**/_matrix/client/v3/keys/device_signing/upload', (route) =>
      route.fulfill({
        status: 403,
        contentType: 'application/json',
        body: JSON.stringify({
          errcode: 'M_FORBIDDEN',
          error: 'Cross-signing keys are not allowed',
        }),
      }),
    )
    await page.getByRole('button', { name: 'Create an account' }).click()
    await fillSignIn(page, HS_URL, uniqueName('refused'), 'a-strong-password-9')
    await page.getByRole('button', { name: 'Create account' }).click()
    await mainScreenReady(page)
    await page.locator('.setup-overlay').waitFor({ state: 'detached', timeout: 30_000 })
    await page
      .getByRole('status')
      .getByText('Set up secure messaging to protect your conversations.')
      .waitFor({ timeout: 30_000 })
    expect(await page.getByTestId('recovery-code').count()).toBe(0)
    expect(
      await page.evaluate(() => JSON.parse(localStorage.getItem('velmo.sessions')!).activeUserId),
    ).toMatch(/^@refused/)
  }, 120_000)
})
