// Writing in the real app: the production build from the preview server in
// headless Chromium, in a conversation of 1,000 messages with its history
// loaded. Prints how soon a typed character is painted in the composer, how
// soon the reader's own message is painted after Enter, and how soon another
// conversation (with its own draft) is on the screen after a click. Figures
// only: nothing here fails on a slow one.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { newProfile, type Profile } from '../../tests/support/browser'
import { api, createRoom } from '../../tests/support/matrix'
import { DESKTOP, signInToMain } from '../../tests/support/mainScreen'
import { registerUser, type RegisteredUser } from '../../tests/support/synapse'
import { setup, teardown } from '../../tests/browser/globalSetup'
import { median, ms } from './figures'
import { installFramePainted, type FramePaintedWindow } from './framePainted'

const out = process.env.VELMO_BENCH_OUT ?? 'build/bench'
const MESSAGES = 1000
const KEYS = 40
const SENDS = 10
const SWITCHES = 10
const seedFile = join(process.env.VELMO_SYNAPSE_DIR ?? '.', 'bench-ui-composer-seed.json')
const enc = encodeURIComponent

interface Seed {
  owner: RegisteredUser
  room: string
}

/** One room of 1,000 messages, made once per bench server and reused. */
async function seed(): Promise<Seed> {
  if (existsSync(seedFile)) return JSON.parse(readFileSync(seedFile, 'utf8'))
  const owner = await registerUser({ prefix: 'composerowner' })
  const room = await createRoom(owner, { name: 'Busy room', preset: 'private_chat' })
  const BATCH = 25
  for (let start = 0; start < MESSAGES; start += BATCH) {
    await Promise.all(
      Array.from({ length: Math.min(BATCH, MESSAGES - start) }, (_, j) =>
        api(owner, 'PUT', `/rooms/${enc(room)}/send/m.room.message/c${start + j}`, {
          msgtype: 'm.text',
          body: `message ${start + j} of a busy afternoon, with a few words more`,
        }),
      ),
    )
  }
  const s: Seed = { owner, room }
  writeFileSync(seedFile, JSON.stringify(s))
  return s
}

interface BenchWindow {
  __composerBench: {
    /** Resolves with the end of the first painted frame in which `shows()` holds. */
    painted(shows: () => boolean): Promise<number>
    keyAt: number
    clickAt: number
  }
  __velmo: {
    chat: {
      messages: unknown[]
      canLoadOlder: boolean
      loadOlder(): Promise<void>
    }
  }
}

/** Installed before the app's scripts: input times and a painted-frame helper. */
function probes(): void {
  const bench: BenchWindow['__composerBench'] = {
    keyAt: 0,
    clickAt: 0,
    painted: (shows) => (window as unknown as FramePaintedWindow).__framePainted(shows),
  }
  ;(window as unknown as BenchWindow).__composerBench = bench
  addEventListener('keydown', (e) => (bench.keyAt = e.timeStamp), { capture: true })
  addEventListener('click', (e) => (bench.clickAt = e.timeStamp), { capture: true })
}

let profile: Profile | null = null
beforeAll(() => setup())
afterAll(async () => {
  await profile?.close()
  await teardown()
})

/** Starts waiting for a painted frame in which `selector`'s text includes `text`. */
async function paintedWith(page: Page, selector: string, text: string) {
  await page.evaluate(
    ({ selector, text }) => {
      const w = window as unknown as BenchWindow & { __waiting: Promise<number> }
      w.__waiting = w.__composerBench.painted(() =>
        [...document.querySelectorAll(selector)].some((el) => el.textContent?.includes(text)),
      )
    },
    { selector, text },
  )
  return () => page.evaluate(() => (window as unknown as { __waiting: Promise<number> }).__waiting)
}

it('measures writing in a 1,000-message conversation', async () => {
  const { owner, room } = await seed()
  const reader = await registerUser({ prefix: 'composerreader' })
  await api(owner, 'POST', `/rooms/${enc(room)}/invite`, { user_id: reader.userId })
  await api(reader, 'POST', `/join/${enc(room)}`, {})
  const other = await createRoom(reader, { name: 'Side room', preset: 'private_chat' })

  profile = await newProfile()
  await profile.context.addInitScript(installFramePainted)
  await profile.context.addInitScript(probes)
  const page = await profile.open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, reader)
  const sidebarRow = (id: string) =>
    page.getByTestId('sidebar').locator(`[data-room-id="${id}"]`).first()
  await sidebarRow(room).click()
  const composer = page.getByRole('textbox', { name: 'Message #Busy room' })
  await composer.waitFor()
  // The whole history in the store, as after a long read back.
  const loaded = await page.evaluate(async () => {
    const chat = (window as unknown as BenchWindow).__velmo.chat
    for (let i = 0; i < 60 && chat.canLoadOlder; i++) await chat.loadOlder()
    return chat.messages.length
  })

  // (a) Keypress → the character painted in the composer.
  await composer.click()
  const keys: number[] = []
  for (let i = 0; i < KEYS; i++) {
    const typed = `word${i}`
    await page.keyboard.type(typed.slice(0, -1))
    const last = await paintedWith(page, '.ProseMirror', typed)
    await page.keyboard.press(typed.at(-1)!)
    const at = await last()
    keys.push(
      at - (await page.evaluate(() => (window as unknown as BenchWindow).__composerBench.keyAt)),
    )
    await page.keyboard.press('Space')
  }
  await page.keyboard.press('ControlOrMeta+a')
  await page.keyboard.press('Backspace')

  // (b) Enter → the reader's own message painted in the list.
  const sends: number[] = []
  for (let i = 0; i < SENDS; i++) {
    const text = `Composer bench ${i} ${Date.now()}`
    await page.keyboard.type(text)
    const row = await paintedWith(page, '[data-testid="message-list"] [data-mid]', text)
    await page.keyboard.press('Enter')
    const at = await row()
    sends.push(
      at - (await page.evaluate(() => (window as unknown as BenchWindow).__composerBench.keyAt)),
    )
    await page.waitForTimeout(400)
  }

  // (c) Switching between two conversations, each with its own draft.
  await page.keyboard.type('Draft in the busy room')
  await sidebarRow(other).click()
  const sideComposer = page.getByRole('textbox', { name: 'Message #Side room' })
  await sideComposer.click()
  await page.keyboard.type('Draft in the side room')
  const switches: number[] = []
  for (let i = 0; i < SWITCHES; i++) {
    const [to, draft] =
      i % 2 === 0 ? [room, 'Draft in the busy room'] : [other, 'Draft in the side room']
    const shown = await paintedWith(page, '.ProseMirror', draft)
    await sidebarRow(to).click()
    const at = await shown()
    switches.push(
      at - (await page.evaluate(() => (window as unknown as BenchWindow).__composerBench.clickAt)),
    )
    await page.waitForTimeout(300)
  }

  const lines = [
    `composer bench: a room of ${MESSAGES} messages (${loaded} in the store), production build (preview server) in headless Chromium at ${DESKTOP.width}×${DESKTOP.height}`,
    `(a) keypress → character painted, median of ${KEYS}: ${ms(median(keys))} (slowest ${ms(Math.max(...keys))})`,
    `(b) Enter → own message painted, median of ${SENDS}: ${ms(median(sends))} (slowest ${ms(Math.max(...sends))})`,
    `(c) conversation switch → other conversation and its draft painted, median of ${SWITCHES}: ${ms(median(switches))} (slowest ${ms(Math.max(...switches))})`,
  ]
  expect(profile.pageErrors).toEqual([])
  mkdirSync(out, { recursive: true })
  writeFileSync(join(out, 'ui-composer.txt'), lines.join('\n') + '\n')
})
