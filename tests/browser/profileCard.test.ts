// The overlays above every screen, in Chromium against a real homeserver:
// a person's card from their message, blocking through the ignore list, the
// pinned-messages dialog, and framing a picture into a square avatar.
import { mkdir } from 'node:fs/promises'
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { APP_URL, profilesPerTest, unnamedButtons } from '../support/browser'
import { api, createRoom, sendText, stateOrNone, waitFor } from '../support/matrix'
import { DESKTOP, PHONE, photographFailure, signInToMain } from '../support/mainScreen'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'

const ARTIFACTS = 'build/artifacts/profile'
const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

async function shot(page: Page, name: string): Promise<void> {
  await mkdir(ARTIFACTS, { recursive: true })
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png` })
}

type Handle = {
  __velmo: {
    chat: { openPinned(): void }
    ui: {
      openProfile(id: string): void
      cropImage(file: File): Promise<{ blob: Blob; fileName: string } | null>
    }
  }
  __crop?: Promise<{ blob: Blob; fileName: string } | null>
}

const list = (page: Page) => page.getByTestId('message-list')
const rowWith = (page: Page, text: string) =>
  list(page).locator('[data-mid]').filter({ hasText: text }).first()
const card = (page: Page) =>
  page.getByRole('dialog').filter({ has: page.getByTitle('Copy handle') })
const noSidewaysScroll = (page: Page) =>
  page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)

async function signedIn(user: RegisteredUser): Promise<Page> {
  const profile = await newProfile()
  await profile.context.grantPermissions(['clipboard-read', 'clipboard-write'], {
    origin: APP_URL,
  })
  const page = await profile.open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, user)
  return page
}

async function ignoredOnServer(user: RegisteredUser): Promise<string[]> {
  const data = await api<{ ignored_users?: Record<string, unknown> }>(
    user,
    'GET',
    `/user/${encodeURIComponent(user.userId)}/account_data/m.ignored_user_list`,
  ).catch(() => ({ ignored_users: {} }))
  return Object.keys(data.ignored_users ?? {})
}

async function pinnedOnServer(user: RegisteredUser, roomId: string): Promise<unknown[]> {
  const content = await stateOrNone(user, roomId, 'm.room.pinned_events', '')
  return Array.isArray(content?.pinned) ? content.pinned : []
}

describe('profile card and pinned messages', () => {
  it('shows the sender’s card from their message, blocks and unblocks them, and lists, jumps to and unpins a pinned message', async () => {
    const me = await registerUser({ prefix: 'viewer' })
    const other = await registerUser({ prefix: 'poster' })
    const roomId = await createRoom(me, {
      name: 'Design review',
      preset: 'private_chat',
      invite: [other.userId],
    })
    await api(other, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
    await api(other, 'PUT', `/profile/${encodeURIComponent(other.userId)}/displayname`, {
      displayname: 'Wren Poster',
    })
    await sendText(other, roomId, 'The pinned decision: ship on Friday')
    // Tall messages after it, so a jump has somewhere to scroll from, yet few
    // enough that the first sync still holds the pinned one.
    for (let i = 1; i <= 10; i++)
      await sendText(
        other,
        roomId,
        [`Filler line ${i}`, 'and', 'more', 'lines', 'below'].join('\n'),
      )

    const page = await signedIn(me)
    await photographFailure(page, '../profile/card-failure', async () => {
      await page.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).click()
      await rowWith(page, 'Filler line 10').waitFor({ timeout: 30_000 })

      // The sender's name on a message opens their card.
      await list(page).getByRole('button', { name: 'Wren Poster', exact: true }).last().click()
      const shown = card(page)
      await shown.getByRole('heading', { name: 'Wren Poster' }).waitFor()
      await shown.getByTitle('Copy handle').getByText(other.userId).waitFor()
      await shown.getByRole('button', { name: 'Message', exact: true }).waitFor()
      await shown.getByRole('button', { name: 'Block', exact: true }).waitFor()
      expect(await unnamedButtons(page)).toEqual([])
      await shot(page, 'card-desktop')

      await shown.getByTitle('Copy handle').click()
      await shown.getByTitle('Copy handle').getByText('Copied!').waitFor()
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(other.userId)
      await page.keyboard.press('Escape')
      await shown.waitFor({ state: 'detached' })

      // The pinned dialog: pin from the row's toolbar, open it, jump, unpin.
      const target = rowWith(page, 'The pinned decision')
      await list(page).evaluate((el) => (el.scrollTop = 0))
      await target.scrollIntoViewIfNeeded()
      await target.hover()
      await target.getByRole('button', { name: 'Pin to room', exact: true }).click()
      await waitFor(async () => (await pinnedOnServer(me, roomId)).length === 1, 20_000, 'pin')
      await list(page).evaluate((el) => (el.scrollTop = el.scrollHeight))
      await expect.poll(() => target.isVisible()).toBe(true)
      expect(
        await target.evaluate(
          (row) =>
            row.getBoundingClientRect().bottom <
            row.closest('[data-testid="message-list"]')!.getBoundingClientRect().top,
        ),
      ).toBe(true)
      await page.evaluate(() => (window as unknown as Handle).__velmo.chat.openPinned())
      const dialog = page.getByRole('dialog', { name: 'Pinned messages' })
      const pin = dialog.getByRole('button', { name: /Jump to this message|Wren Poster/ }).first()
      await dialog.getByText('The pinned decision: ship on Friday').waitFor({ timeout: 20_000 })
      expect(await unnamedButtons(page)).toEqual([])
      await pin.hover()
      await shot(page, 'pinned-desktop')
      await pin.click()
      await dialog.waitFor({ state: 'detached' })
      await expect.poll(() => target.getAttribute('class')).toContain('msg--ring')
      // The list scrolled back up to it.
      await expect
        .poll(() =>
          target.evaluate((row) => {
            const box = row.getBoundingClientRect()
            const view = row.closest('[data-testid="message-list"]')!.getBoundingClientRect()
            return box.top >= view.top && box.bottom <= view.bottom
          }),
        )
        .toBe(true)

      await page.evaluate(() => (window as unknown as Handle).__velmo.chat.openPinned())
      await dialog.getByText('The pinned decision').hover()
      await dialog.getByRole('button', { name: 'Unpin', exact: true }).click()
      await dialog.getByText('No pinned messages yet.').waitFor({ timeout: 20_000 })
      await waitFor(async () => (await pinnedOnServer(me, roomId)).length === 0, 20_000, 'unpin')
      await dialog.getByRole('button', { name: 'Close' }).click()
      await dialog.waitFor({ state: 'detached' })

      // Block and unblock go through the account's ignore list on the server.
      await list(page).getByTitle('View Wren Poster').last().click()
      await shown.getByRole('button', { name: 'Block', exact: true }).click()
      await shown.getByRole('button', { name: 'Unblock', exact: true }).waitFor()
      await waitFor(
        async () => (await ignoredOnServer(me)).includes(other.userId),
        20_000,
        'ignored',
      )
      await shown.getByRole('button', { name: 'Unblock', exact: true }).click()
      await shown.getByRole('button', { name: 'Block', exact: true }).waitFor()
      await waitFor(
        async () => !(await ignoredOnServer(me)).includes(other.userId),
        20_000,
        'unignored',
      )
      // A click beside the card closes it.
      await page.mouse.click(5, 5)
      await shown.waitFor({ state: 'detached' })

      // On a phone the card and the dialog fit the screen.
      await page.setViewportSize(PHONE)
      await page.evaluate(
        (id) => (window as unknown as Handle).__velmo.ui.openProfile(id),
        other.userId,
      )
      await shown.getByRole('heading', { name: 'Wren Poster' }).waitFor()
      // Measured once the page has laid itself out for the new width.
      await waitFor(() => noSidewaysScroll(page), 5_000, 'the card to fit the phone')
      await shot(page, 'card-phone')
      await page.keyboard.press('Escape')
      await shown.waitFor({ state: 'detached' })
      await page.evaluate(() => (window as unknown as Handle).__velmo.chat.openPinned())
      await dialog.getByText('No pinned messages yet.').waitFor()
      await shot(page, 'pinned-phone')
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
    })
  })
})

describe('avatar crop', () => {
  it('frames a wide picture, moves it sideways only, zooms and hands back a 512 × 512 PNG', async () => {
    const me = await registerUser({ prefix: 'framer' })
    const page = await signedIn(me)
    await photographFailure(page, '../profile/crop-failure', async () => {
      const ask = (name: string) =>
        page.evaluate(async (name) => {
          const canvas = document.createElement('canvas')
          canvas.width = 1200
          canvas.height = 300
          const g = canvas.getContext('2d')!
          const colours = ['#e4572e', '#29335c', '#f3a712', '#a8c686', '#669bbc', '#8c2f39']
          for (let i = 0; i < 24; i++) {
            g.fillStyle = colours[i % colours.length]!
            g.fillRect(i * 50, 0, 50, 300)
          }
          g.fillStyle = '#fff'
          g.fillRect(0, 140, 1200, 20)
          const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), 'image/png'))
          const w = window as unknown as Handle
          w.__crop = w.__velmo.ui.cropImage(new File([blob], name, { type: 'image/png' }))
        }, name)
      const dialog = page.getByRole('dialog', { name: 'Position your image' })
      const view = dialog.getByTestId('crop-view')
      const offset = () =>
        view.locator('img').evaluate((img) => {
          const m = new DOMMatrix(getComputedStyle(img).transform)
          return { x: Math.round(m.e), y: Math.round(m.f), width: img.clientWidth }
        })

      await ask('wide banner.jpeg')
      await dialog.getByText('Drag to reposition · slide to zoom.').waitFor()
      await expect.poll(offset).toEqual({ x: -(1120 - 280) / 2, y: 0, width: 1120 })
      expect(await unnamedButtons(page)).toEqual([])
      await shot(page, 'crop-desktop')

      // Dragging: sideways moves it, up and down cannot.
      const box = (await view.boundingBox())!
      await page.mouse.move(box.x + 140, box.y + 140)
      await page.mouse.down()
      await page.mouse.move(box.x + 240, box.y + 220, { steps: 5 })
      await page.mouse.up()
      await expect.poll(offset).toEqual({ x: -420 + 100, y: 0, width: 1120 })

      // Zooming keeps the middle of the circle on the same part of the picture.
      await dialog.getByRole('slider', { name: 'Zoom' }).evaluate((el) => {
        const input = el as HTMLInputElement
        input.value = '2'
        input.dispatchEvent(new Event('input', { bubbles: true }))
      })
      await expect.poll(offset).toEqual({ x: 140 - (140 + 320) * 2, y: -140, width: 2240 })
      await shot(page, 'crop-zoomed')

      await dialog.getByRole('button', { name: 'Use photo' }).click()
      await dialog.waitFor({ state: 'detached' })
      const result = await page.evaluate(async () => {
        const r = await (window as unknown as Handle).__crop
        if (!r) return null
        const bitmap = await createImageBitmap(r.blob)
        return {
          fileName: r.fileName,
          name: (r.blob as File).name,
          type: r.blob.type,
          width: bitmap.width,
          height: bitmap.height,
        }
      })
      expect(result).toEqual({
        fileName: 'wide banner.png',
        name: 'wide banner.png',
        type: 'image/png',
        width: 512,
        height: 512,
      })

      // On a phone the dialog fits; cancelling hands back nothing.
      await page.setViewportSize(PHONE)
      await ask('')
      await dialog.getByText('Drag to reposition · slide to zoom.').waitFor()
      // Measured once the page has laid itself out for the new width.
      await waitFor(() => noSidewaysScroll(page), 5_000, 'the crop dialog to fit the phone')
      await shot(page, 'crop-phone')
      await dialog.getByRole('button', { name: 'Cancel' }).click()
      await dialog.waitFor({ state: 'detached' })
      expect(await page.evaluate(() => (window as unknown as Handle).__crop)).toBeNull()
    })
  })
})
