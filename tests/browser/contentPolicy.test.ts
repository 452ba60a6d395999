// The hosted build's content security policy in Chromium, served by the
// preview server: the app's own files run under it, with sign-in, the crypto
// engine and the sign-in screen's analytics, while anything injected is refused.
import { createHash } from 'node:crypto'
import { readdir, readFile } from 'node:fs/promises'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserContext, Page, Request } from 'playwright-core'
import {
  APP_URL,
  fillSignIn,
  newProfile,
  profilesPerTest,
  signInThroughForm,
  type Profile,
  mainScreenReady,
} from '../support/browser'
import { HS_URL, uniqueName, waitForSynapse } from '../support/synapse'

const BUILT_INDEX = 'dist/web/index.html'
// The analytics script of the build settings in .env.
const ANALYTICS = 'https://stats.velmo.chat'
const ANALYTICS_SCRIPT = `${ANALYTICS}/script.js`
// Stands for any origin the site has nothing to do with. Requests to it are
// answered by the test itself and never leave the machine.
const ELSEWHERE = 'evil.example'

/** Every refusal in the page, as "directive blocked-address", from the first script on. */
function recordRefusals(): void {
  const w = window as unknown as { __refusals: string[] }
  w.__refusals = []
  document.addEventListener('securitypolicyviolation', (e) =>
    w.__refusals.push(`${e.effectiveDirective} ${e.blockedURI}`),
  )
}
const refusals = (page: Page) =>
  page.evaluate(() => (window as unknown as { __refusals: string[] }).__refusals)

/**
 * Answers the analytics origin as its server would: a script that reports a
 * page view back to where it came from, as the real one does.
 */
async function serveAnalytics(
  context: BrowserContext,
  { held }: { held?: Promise<void> } = {},
): Promise<Request[]> {
  const views: Request[] = []
  await context.route(ANALYTICS_SCRIPT, async (route) => {
    await held
    await route.fulfill({
      contentType: 'text/javascript',
      body: `window.__analyticsRuns = (window.__analyticsRuns || 0) + 1
        window.umami = { track: () => fetch('${ANALYTICS}/api/send', { method: 'POST', body: '{}' }) }`,
    })
  })
  await context.route(`${ANALYTICS}/api/send`, async (route) => {
    views.push(route.request())
    await route.fulfill({ status: 200, headers: { 'access-control-allow-origin': '*' }, body: '' })
  })
  return views
}

describe('the policy the preview server sends', () => {
  let policy = ''
  let built = ''

  beforeAll(async () => {
    built = await readFile(BUILT_INDEX, 'utf8')
    policy = /<meta http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(built)?.[1] ?? ''
  })

  it('allows each inline block of the built index by the hash of its bytes', () => {
    const blocks = [...built.matchAll(/<script\b(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g)]
    // The JSON-LD description of the site, at least.
    expect(blocks.length).toBeGreaterThan(0)
    const scriptSrc = policy
      .split('; ')
      .find((d) => d.startsWith('script-src '))!
      .split(' ')
    for (const [, text] of blocks) {
      const hash = createHash('sha256').update(Buffer.from(text!, 'utf8')).digest('base64')
      expect(scriptSrc).toContain(`'sha256-${hash}'`)
    }
  })

  it.each([
    ['the index', '/'],
    ['a screen served by the index', '/login'],
    ['the phone preview page', '/mobile-mockup.html'],
    ['a plain file', '/version.json'],
    ['the call-encryption worker', 'worker'],
  ])('comes with %s: the index’s own policy, and framing forbidden', async (_, path) => {
    const worker = (await readdir('dist/web/assets')).find((f) => /e2ee\.worker.*\.js$/.test(f))
    const res = await fetch(APP_URL + (path === 'worker' ? `/assets/${worker}` : path))
    expect(res.status).toBe(200)
    expect(res.headers.get('content-security-policy')).toBe(`${policy}; frame-ancestors 'self'`)
  })
})

// Each attempt runs in the sign-in screen and calls ran() if what it tried
// took effect; the policy must refuse it under the directive named.
const ATTEMPTS: [string, string, string | null, string][] = [
  [
    'an inline script element',
    'script-src-elem',
    null,
    `const s = document.createElement('script'); s.textContent = 'window.__ran()'; document.head.append(s)`,
  ],
  ['eval', 'script-src', 'EvalError', `eval('window.__ran()')`],
  ['the Function constructor', 'script-src', 'EvalError', `new Function('window.__ran()')()`],
  ['a string timer', 'script-src', null, `setTimeout('window.__ran()')`],
  [
    'an event handler attribute',
    'script-src-attr',
    null,
    `const b = document.createElement('button'); b.setAttribute('onclick', 'window.__ran()'); document.body.append(b); b.click(); b.remove()`,
  ],
  [
    'a javascript: link',
    'script-src-elem',
    null,
    `const a = document.createElement('a'); a.href = 'javascript:window.__ran()'; document.body.append(a); a.click(); a.remove()`,
  ],
  [
    'a script from another origin',
    'script-src-elem',
    null,
    `const s = document.createElement('script'); s.src = 'https://${ELSEWHERE}/x.js'; document.head.append(s)`,
  ],
  [
    'a script from a blob: address',
    'script-src-elem',
    null,
    `const s = document.createElement('script'); s.src = URL.createObjectURL(new Blob(['window.__ran()'], { type: 'text/javascript' })); document.head.append(s)`,
  ],
  [
    'a script from a data: address',
    'script-src-elem',
    null,
    `const s = document.createElement('script'); s.src = 'data:text/javascript,window.__ran()'; document.head.append(s)`,
  ],
  [
    'a worker from a blob: address',
    'worker-src',
    null,
    `const w = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' }))); w.onmessage = () => ran()`,
  ],
  [
    'a plugin object',
    'object-src',
    null,
    `const o = document.createElement('object'); o.type = 'image/png'; o.data = '/logo.png'; o.onload = () => ran(); document.body.append(o)`,
  ],
  [
    'a base address elsewhere',
    'base-uri',
    null,
    `const b = document.createElement('base'); b.href = 'https://${ELSEWHERE}/'; document.head.append(b); if (document.baseURI.includes('${ELSEWHERE}')) ran(); b.remove()`,
  ],
  [
    'a request to a plain-HTTP server elsewhere',
    'connect-src',
    null,
    `fetch('http://${ELSEWHERE}/').then(() => ran(), () => {})`,
  ],
]

describe('what is injected into the hosted sign-in screen', () => {
  let profile: Profile

  beforeAll(async () => {
    profile = await newProfile()
    await serveAnalytics(profile.context)
    for (const scheme of ['http', 'https'])
      await profile.context.route(`${scheme}://${ELSEWHERE}/**`, (route) =>
        route.fulfill({
          contentType: 'text/javascript',
          headers: { 'access-control-allow-origin': '*' },
          body: 'window.__ran()',
        }),
      )
    await profile.context.addInitScript(recordRefusals)
  })

  afterAll(async () => {
    // The refusals provoked here are reported on the console, and are all
    // that may be: nothing thrown, nothing else refused.
    expect(profile.pageErrors.filter((e) => !/Content Security Policy/.test(e))).toEqual([])
    await profile.close()
  })

  it.each(ATTEMPTS)('refuses %s', async (_, directive, thrown, code) => {
    // A page of its own, so no late report of another attempt is counted here.
    const page = await profile.open('/login')
    await page.getByRole('button', { name: 'Sign in' }).waitFor()
    expect(await refusals(page)).toEqual([])
    // Code evaluated through the debugging protocol may use eval whatever the
    // policy says, so the attempt runs in a task of the page's own.
    const outcome = await page.evaluate(`new Promise((resolve) => {
      const outcome = { ran: false, threw: null, refused: null }
      window.__ran = () => { outcome.ran = true; resolve(outcome) }
      const ran = window.__ran
      document.addEventListener('securitypolicyviolation', (e) => {
        outcome.refused = e.effectiveDirective
        resolve(outcome)
      }, { once: true })
      setTimeout(() => {
        try { ${code} } catch (e) { outcome.threw = e.name }
      })
    })`)
    expect(outcome).toEqual({ ran: false, threw: thrown, refused: directive })
    const seen = await refusals(page)
    expect(seen.length).toBeGreaterThan(0)
    expect(seen.filter((r) => !r.startsWith(`${directive} `))).toEqual([])
    await page.close()
  })
})

describe('the hosted app under its policy', () => {
  const profiles = profilesPerTest()
  beforeAll(() => waitForSynapse())

  it('signs in with nothing refused, and runs the analytics on the sign-in screen only', async () => {
    const profile = await profiles()
    const views = await serveAnalytics(profile.context)
    await profile.context.addInitScript(recordRefusals)
    const viewed = profile.context.waitForEvent(
      'request',
      (r) => r.url() === `${ANALYTICS}/api/send`,
    )
    const page = await profile.open('/login')
    // The analytics script came from its origin and reported back to it.
    await viewed
    expect(await page.evaluate(() => typeof window.umami)).toBe('object')
    expect(await refusals(page)).toEqual([])

    await signInThroughForm(page, uniqueName('policy'), 'a-strong-password-9', { register: true })
    // The signed-in layer started the crypto engine, whose WebAssembly the
    // policy must let compile.
    await mainScreenReady(page)
    expect(await page.locator('#umami-analytics').count()).toBe(0)
    expect(await page.evaluate(() => typeof window.umami)).toBe('undefined')
    expect(views).toHaveLength(1)
    expect(await refusals(page)).toEqual([])
  })

  it('never runs an analytics script that arrives after sign-in', async () => {
    const profile = await profiles()
    let release = () => {}
    const views = await serveAnalytics(profile.context, {
      held: new Promise<void>((r) => (release = r)),
    })
    const asked = profile.context.waitForEvent('request', (r) => r.url() === ANALYTICS_SCRIPT)
    // A script being fetched holds back the page's load event, so only the
    // start of the page is waited for.
    const page = await profile.context.newPage()
    await page.goto(`${APP_URL}/login`, { waitUntil: 'commit' })
    await asked
    await page.getByRole('button', { name: 'Create an account' }).click()
    await fillSignIn(page, HS_URL, uniqueName('late'), 'a-strong-password-9')
    await page.getByRole('button', { name: 'Create account' }).click()
    // The page's load event is still held back: the screen's address is enough.
    await page.waitForURL((url) => url.pathname === '/', { waitUntil: 'commit' })
    await page.getByTestId('sidebar').waitFor()
    expect(await page.locator('#umami-analytics').count()).toBe(0)

    release()
    // The script has reached the page once the browser has timed its load;
    // had it been allowed to run, it would have run by the next task.
    await page.waitForFunction(
      (url) => performance.getEntriesByName(url).length > 0,
      ANALYTICS_SCRIPT,
    )
    await page.evaluate(() => new Promise((r) => setTimeout(r)))
    expect(
      await page.evaluate(
        () => (window as unknown as { __analyticsRuns?: number }).__analyticsRuns,
      ),
    ).toBeUndefined()
    expect(await page.evaluate(() => typeof window.umami)).toBe('undefined')
    expect(views).toHaveLength(0)
  })
})
