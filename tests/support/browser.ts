// Real headless Chromium (Debian's build) driven by playwright-core, one fresh
// profile per test.
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, expect } from 'vitest'
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { HS_URL } from './synapse'

export const APP_URL = process.env.VELMO_APP_URL ?? 'http://127.0.0.1:4173'

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

export interface Profile {
  context: BrowserContext
  /**
   * Uncaught errors of every page in the profile, and every refusal of the
   * content security policy: a screen must never throw, nor do anything its
   * own policy forbids.
   */
  pageErrors: string[]
  open(path?: string): Promise<Page>
  close(): Promise<void>
}

export async function newProfile(): Promise<Profile> {
  const dir = await mkdtemp(join(tmpdir(), 'velmo-chromium-'))
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: CHROMIUM_FLAGS,
    viewport: { width: 1200, height: 800 },
  })
  const pageErrors: string[] = []
  const watch = (page: Page) => {
    page.on('pageerror', (err) => pageErrors.push(err.message))
    // Chromium reports each refusal, and each directive it ignores, on the
    // console, which reaches the test with no script of ours in the page.
    page.on('console', (msg) => {
      if (/Content Security Policy/i.test(msg.text())) pageErrors.push(msg.text())
    })
  }
  context.pages().forEach(watch)
  context.on('page', watch)
  return {
    context,
    pageErrors,
    async open(path = '/') {
      const page =
        context.pages().find((p) => p.url() === 'about:blank') ?? (await context.newPage())
      await page.goto(APP_URL + path)
      return page
    },
    async close() {
      await context.close()
      await rm(dir, { recursive: true, force: true })
    },
  }
}

export async function fillSignIn(
  page: Page,
  server: string,
  user: string,
  password: string,
): Promise<void> {
  await page.fill('#homeserver', server)
  await page.fill('#username', user)
  await page.fill('#password', password)
}

/**
 * Fresh profiles for the tests of one file: each is checked for uncaught page
 * errors and closed after the test that opened it.
 */
export function profilesPerTest(): () => Promise<Profile> {
  const opened: Profile[] = []
  afterEach(async () => {
    for (const p of opened.splice(0)) {
      expect(p.pageErrors).toEqual([])
      await p.close()
    }
  })
  return async () => {
    const profile = await newProfile()
    opened.push(profile)
    return profile
  }
}

/** Signs in (or first creates the account) through the form, up to the main screen. */
export async function signInThroughForm(
  page: Page,
  user: string,
  password: string,
  { register = false } = {},
): Promise<void> {
  if (register) await page.getByRole('button', { name: 'Create an account' }).click()
  await fillSignIn(page, HS_URL, user, password)
  await page.keyboard.press('Enter')
  await page.waitForURL((url) => url.pathname === '/')
}

/** The main screen has the account's rooms: its welcome pane invites a pick. */
export async function mainScreenReady(page: Page, timeout = 60_000): Promise<void> {
  await page
    .getByText(
      /^(Pick a conversation from the left, or jump in:|Choose a conversation to start chatting\.)$/,
    )
    // On phones the list pane is in front and the welcome pane waits behind it.
    .waitFor({ timeout, state: 'attached' })
}

/** Signs out through the account menu at the foot of the sidebar. */
export async function signOutFromMenu(page: Page, localpart: string): Promise<void> {
  await page
    .getByTestId('sidebar')
    .getByRole('button', { name: new RegExp(`\\b${localpart}\\b`) })
    .click()
  // Signing out ends with a fresh page load of the sign-in screen.
  const reloaded = page.waitForEvent('load')
  await page
    .getByRole('menuitem', { name: 'Sign out' })
    .or(page.getByRole('button', { name: 'Sign out' }))
    .click()
  await reloaded
  await page.waitForURL('**/login')
}

/** Visible buttons with nothing a screen reader could say for them. */
export const unnamedButtons = (page: Page) =>
  page.$$eval('button', (buttons) =>
    buttons
      .filter((b) => (b as HTMLElement).offsetParent !== null)
      .filter((b) => {
        const name = b.getAttribute('aria-label') || b.getAttribute('title') || b.textContent || ''
        // A glyph alone ("+", "⇅") says nothing to a screen reader.
        return !/[\p{L}\p{N}]/u.test(name)
      })
      .map((b) => b.outerHTML.slice(0, 120)),
  )
