// Moving through a long conversation the way a person does, with the mouse
// wheel, in the production build against a real homeserver: the row the
// reader is looking at must not move under them while older pages come in
// and the stretch on the page moves; the page never holds more than its
// bounded stretch of rows; what arrives while scrolled up is counted; and a
// conversation with unread messages opens on its marker.
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { profilesPerTest } from '../support/browser'
import { api, createRoom, sendText } from '../support/matrix'
import { DESKTOP, photographFailure, screenshot, signInToMain } from '../support/mainScreen'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { seedHistory } from '../support/timeline'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

/** The stretch on the page is 150 messages; a few more would be a fault, many more a leak. */
const ROW_BOUND = 155
/** How far a row may be off where the reader left it before it counts as a jump. */
const JUMP_PX = 4
const WHEEL_PX = 600

const list = (page: Page) => page.getByTestId('message-list')
const rowWith = (page: Page, text: string) =>
  list(page).locator('[data-mid]').filter({ hasText: text }).first()

/** The reader and a second person in a room of their own. */
async function roomOfTwo(): Promise<{ me: RegisteredUser; other: RegisteredUser; roomId: string }> {
  const me = await registerUser({ prefix: 'reader' })
  const other = await registerUser({ prefix: 'writer' })
  const roomId = await createRoom(me, {
    name: 'Long talk',
    preset: 'private_chat',
    invite: [other.userId],
  })
  await api(other, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
  return { me, other, roomId }
}

/** Signs the reader in at desktop size (with the debug handle) and opens the room. */
async function openAsReader(me: RegisteredUser, roomId: string): Promise<Page> {
  const profile = await newProfile()
  const page = await profile.open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, me)
  await page.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).click()
  await list(page).locator('[data-mid]').first().waitFor()
  await installProbe(page)
  const box = (await list(page).boundingBox())!
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
  return page
}

interface Snapshot {
  scrollTop: number
  /** The largest scrollTop the content allows. */
  max: number
  /**
   * The first row wholly inside the view, with the distance from the view's
   * top to the row's lower edge: the first row of the stretch shows its
   * sender's name only while the row before it is off the page, so its top
   * moves as the stretch does while its text stays put.
   */
  anchor: { id: string; edge: number } | null
  firstId: string | null
  lastId: string | null
  rows: number
}

interface Probe {
  maxRows: number
  snap(): Snapshot
  /** Notes, after every painted frame, where the row's edge is (null when it is not on the page). */
  watch(id: string): void
  stopWatch(): (number | null)[]
  /** Resolves once nothing has changed for a few frames and no page is loading. */
  settle(): Promise<void>
}
type ProbeWindow = Window & {
  __scrollProbe: Probe
  __velmo: { chat: { loadingOlder: boolean; send(text: string): Promise<void> } }
}

/** Measuring helpers in the page, read between wheel steps. */
async function installProbe(page: Page): Promise<void> {
  await page.evaluate(() => {
    const scroller = document.querySelector<HTMLElement>('[data-testid="message-list"]')!
    const rows = () => scroller.querySelectorAll<HTMLElement>('[data-mid]')
    const edgeOf = (row: Element) =>
      row.getBoundingClientRect().bottom - scroller.getBoundingClientRect().top
    let watching: { id: string; tops: (number | null)[] } | null = null
    const probe: Probe = {
      maxRows: rows().length,
      snap() {
        const view = scroller.getBoundingClientRect()
        const all = rows()
        let anchor: Snapshot['anchor'] = null
        for (const row of all) {
          const rect = row.getBoundingClientRect()
          if (rect.top >= view.top && rect.bottom <= view.bottom) {
            anchor = { id: row.dataset.mid!, edge: rect.bottom - view.top }
            break
          }
        }
        return {
          scrollTop: scroller.scrollTop,
          max: scroller.scrollHeight - scroller.clientHeight,
          anchor,
          firstId: all[0]?.dataset.mid ?? null,
          lastId: all[all.length - 1]?.dataset.mid ?? null,
          rows: all.length,
        }
      },
      watch(id) {
        const mine = { id, tops: [] as (number | null)[] }
        watching = mine
        const frame = () => {
          if (watching !== mine) return
          // Read once the frame is painted: a message posted from the frame's
          // callback is delivered after its layout and paint.
          const channel = new MessageChannel()
          channel.port1.onmessage = () => {
            const row = scroller.querySelector(`[data-mid="${CSS.escape(id)}"]`)
            mine.tops.push(row ? edgeOf(row) : null)
          }
          channel.port2.postMessage(null)
          requestAnimationFrame(frame)
        }
        requestAnimationFrame(frame)
      },
      stopWatch() {
        const tops = watching?.tops ?? []
        watching = null
        return tops
      },
      async settle() {
        const chat = (window as unknown as ProbeWindow).__velmo.chat
        let last = ''
        let same = 0
        for (let i = 0; i < 1200 && same < 4; i++) {
          await new Promise((r) => requestAnimationFrame(r))
          const s = probe.snap()
          const now = `${s.scrollTop}|${s.max}|${s.firstId}|${s.lastId}|${s.rows}`
          same = now === last && !chat.loadingOlder ? same + 1 : 0
          last = now
        }
      },
    }
    new MutationObserver(() => {
      probe.maxRows = Math.max(probe.maxRows, rows().length)
    }).observe(scroller, { childList: true, subtree: true })
    ;(window as unknown as ProbeWindow).__scrollProbe = probe
  })
}

const snap = (page: Page) =>
  page.evaluate(() => (window as unknown as ProbeWindow).__scrollProbe.snap())
const settle = (page: Page) =>
  page.evaluate(() => (window as unknown as ProbeWindow).__scrollProbe.settle())

interface Step {
  step: number
  anchor: string
  /** How far the row was from where the wheel alone would have put it, worst frame. */
  off: number
  changed: boolean
}

/**
 * Wheels the list one way until `arrived`, checking at every step that the
 * reader's row is where the wheel alone put it: the wheel scrolls the view
 * by its delta (cut short only at the ends), and whatever the list does to
 * its rows meanwhile must not move that row further.
 */
async function wheelUntil(
  page: Page,
  direction: -1 | 1,
  arrived: () => Promise<boolean>,
  maxSteps: number,
): Promise<Step[]> {
  const steps: Step[] = []
  for (let step = 0; !(await arrived()); step++) {
    if (step >= maxSteps) throw new Error(`still not there after ${maxSteps} wheel steps`)
    const before = await snap(page)
    const anchor = before.anchor
    if (!anchor) throw new Error('no row wholly in view')
    const target = Math.min(Math.max(before.scrollTop + direction * WHEEL_PX, 0), before.max)
    const applied = target - before.scrollTop
    await page.evaluate(
      (id) => (window as unknown as ProbeWindow).__scrollProbe.watch(id),
      anchor.id,
    )
    await page.mouse.wheel(0, direction * WHEEL_PX)
    await settle(page)
    const tops = await page.evaluate(() =>
      (window as unknown as ProbeWindow).__scrollProbe.stopWatch(),
    )
    const after = await snap(page)
    const wheeled = anchor.edge - applied
    // Frames painted before the wheel landed show the row where it was.
    const offs = tops.map((top) =>
      top === null ? Infinity : Math.min(Math.abs(top - anchor.edge), Math.abs(top - wheeled)),
    )
    const last = tops.at(-1)
    offs.push(last === null || last === undefined ? Infinity : Math.abs(last - wheeled))
    steps.push({
      step,
      anchor: anchor.id,
      off: Math.max(...offs),
      changed: after.firstId !== before.firstId || after.lastId !== before.lastId,
    })
  }
  return steps
}

const jumps = (steps: Step[]) => steps.filter((s) => s.off > JUMP_PX)

describe('scrolling a long conversation', () => {
  it('keeps the reader’s row in place through every older page and move of the stretch, up to the beginning and back', async () => {
    const { me, other, roomId } = await roomOfTwo()
    // Two people taking turns in runs of different lengths: headers come and go.
    const COUNT = 2000
    for (let n = 0, turn = 0; n < COUNT; turn++) {
      const run = Math.min(COUNT - n, 1 + ((turn * 7) % 13))
      const offset = n
      await seedHistory(turn % 2 ? me : other, roomId, run, (i) => `History message ${offset + i}`)
      n += run
    }
    const page = await openAsReader(me, roomId)
    await photographFailure(page, 'scroll-long-history', async () => {
      const newest = rowWith(page, `History message ${COUNT}`)
      await newest.waitFor()
      await settle(page)
      expect(await newest.isVisible()).toBe(true)

      const beginning = list(page).getByText('Beginning of the conversation')
      // Up to the very top, where the note stands above the oldest message.
      const top = async () => (await beginning.isVisible()) && (await snap(page)).scrollTop === 0
      const up = await wheelUntil(page, -1, top, 1500)
      await screenshot(page, 'scroll-beginning')
      await rowWith(page, 'History message 1').waitFor()
      expect(await list(page).getByText('History message 1', { exact: true }).isVisible()).toBe(
        true,
      )
      // Older pages and moves of the stretch both happened on the way, many times.
      expect(up.filter((s) => s.changed).length).toBeGreaterThan(COUNT / 100)
      expect(jumps(up)).toEqual([])

      const bottom = async () => {
        const s = await snap(page)
        return s.scrollTop >= s.max - 1 && (await newest.count()) > 0
      }
      const down = await wheelUntil(page, 1, bottom, 1500)
      expect(down.filter((s) => s.changed).length).toBeGreaterThan(COUNT / 100)
      expect(jumps(down)).toEqual([])
      expect(await newest.isVisible()).toBe(true)

      const maxRows = await page.evaluate(
        () => (window as unknown as ProbeWindow).__scrollProbe.maxRows,
      )
      expect(maxRows).toBeLessThanOrEqual(ROW_BOUND)
    })
  }, 900_000)

  it('counts what others write while the reader is scrolled up, and the reader’s own message takes them down', async () => {
    const { me, other, roomId } = await roomOfTwo()
    // Longer than the stretch on the page: what arrives is not put on the page under the reader.
    await seedHistory(other, roomId, 200)
    const page = await openAsReader(me, roomId)
    await photographFailure(page, 'scroll-new-messages', async () => {
      await rowWith(page, 'History message 200').waitFor()
      await settle(page)
      const jump = page.getByRole('button', { name: /new messages? ↓$/ })
      const label = async () => (await jump.textContent())?.trim()
      const scrollUp = async () => {
        for (let i = 0; i < 3; i++) {
          await page.mouse.wheel(0, -WHEEL_PX)
          await settle(page)
        }
      }
      const atBottom = async () => {
        const s = await snap(page)
        return s.max - s.scrollTop < 2
      }

      await scrollUp()
      const before = (await snap(page)).anchor!
      for (const n of [1, 2, 3]) await sendText(other, roomId, `Fresh news ${n}`)
      await expect.poll(label, { timeout: 20_000 }).toBe('3 new messages ↓')
      await settle(page)
      // The reader stays where they were.
      const still = await snap(page)
      expect(still.anchor?.id).toBe(before.id)
      expect(Math.abs(still.anchor!.edge - before.edge)).toBeLessThanOrEqual(JUMP_PX)
      await screenshot(page, 'scroll-new-messages')

      // The button takes them down and forgets the count.
      await jump.click()
      await jump.waitFor({ state: 'detached' })
      await expect.poll(atBottom).toBe(true)
      expect(await rowWith(page, 'Fresh news 3').isVisible()).toBe(true)

      // Scrolled up again, one more arrives; then the reader writes.
      await scrollUp()
      await sendText(other, roomId, 'Fresh news 4')
      await expect.poll(label, { timeout: 20_000 }).toBe('1 new message ↓')
      await page.evaluate(() =>
        (window as unknown as ProbeWindow).__velmo.chat.send('My own answer'),
      )
      await jump.waitFor({ state: 'detached' })
      await expect.poll(atBottom).toBe(true)
      expect(await rowWith(page, 'My own answer').isVisible()).toBe(true)
      expect(await rowWith(page, 'Fresh news 4').count()).toBe(1)
    })
  }, 300_000)

  // 20 unread fit the first sync's page of the room; 80 lie beyond it, so
  // the read position is found by paging back.
  it.each([20, 80])(
    'opens a conversation with %i unread messages on its marker, a third of the way down',
    async (UNREAD) => {
      const { me, other, roomId } = await roomOfTwo()
      const READ = 300
      await seedHistory(other, roomId, READ - 1)
      const readUpTo = await sendText(other, roomId, `History message ${READ}`)
      await api(me, 'POST', `/rooms/${encodeURIComponent(roomId)}/read_markers`, {
        'm.fully_read': readUpTo,
        'm.read': readUpTo,
      })
      await seedHistory(other, roomId, UNREAD, (i) => `Unread message ${i}`)
      const page = await openAsReader(me, roomId)
      await photographFailure(page, `scroll-unread-marker-${UNREAD}`, async () => {
        const marker = list(page).getByRole('separator', { name: 'New messages below' })
        await marker.waitFor()
        // Placed again while late sizes settle; measured once that is over.
        await page.waitForTimeout(1500)
        await settle(page)
        const [markerTop, viewTop, viewHeight] = await page.evaluate(() => {
          const view = document.querySelector('[data-testid="message-list"]')!
          const line = view.querySelector('[data-key="new"]')!
          return [
            line.getBoundingClientRect().top,
            view.getBoundingClientRect().top,
            view.clientHeight,
          ]
        })
        expect(Math.abs(markerTop - viewTop - viewHeight / 3)).toBeLessThanOrEqual(10)
        // The first unread message is right below it.
        expect(await rowWith(page, 'Unread message 1').isVisible()).toBe(true)
        await screenshot(page, `scroll-unread-marker-${UNREAD}`)
      })
    },
    300_000,
  )
})
