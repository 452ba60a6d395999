// The conversation pane in a real browser against a real homeserver: its
// header, the pinned bar, files dropped on it, the welcome screen, the phone's
// way back to the list, and a room where the reader may not write.
import { mkdir } from 'node:fs/promises'
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { mainScreenReady, profilesPerTest } from '../support/browser'
import { api, createRoom } from '../support/matrix'
import { DESKTOP, PHONE, photographFailure, signInToMain } from '../support/mainScreen'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { Peer } from '../support/timeline'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

const ARTIFACTS = 'build/artifacts/channel'
/** A screenshot named after what it shows, the look it shows it in, and the width. */
async function shot(page: Page, name: string): Promise<void> {
  await mkdir(ARTIFACTS, { recursive: true })
  const look = await page.evaluate(() => {
    const root = document.documentElement
    return `${root.dataset.skin || 'classic'}-${root.dataset.theme || 'dark'}`
  })
  const width = page.viewportSize()!.width < 600 ? 'phone' : 'desktop'
  await page.screenshot({ path: `${ARTIFACTS}/${name}-${width}-${look}.png` })
}

const WEEK_MS = 7 * 86_400_000
const pane = (page: Page) => page.getByTestId('main')
const list = (page: Page) => page.getByTestId('message-list')
const rowWith = (page: Page, text: string) =>
  list(page).locator('[data-mid]').filter({ hasText: text }).first()

async function signedIn(user: RegisteredUser): Promise<Page> {
  const page = await (await newProfile()).open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, user)
  return page
}

/** Chooses a look as the settings do: stored, then the page loads again (with the debug handle). */
async function switchSkin(page: Page, skin: string, size = DESKTOP): Promise<void> {
  await page.setViewportSize(size)
  await page.evaluate((s) => localStorage.setItem('velmo_skin', s), skin)
  await page.goto(new URL('/?debug=1', page.url()).href)
  await mainScreenReady(page)
}

async function openRoom(page: Page, roomId: string): Promise<void> {
  await page.locator(`[data-room-id="${roomId}"]`).first().click()
  await list(page).waitFor()
}

/** Drags files made in the page over the message list, and drops them when asked. */
async function dragFiles(page: Page, files: { name: string; type: string; text: string }[]) {
  const transfer = await page.evaluateHandle((files) => {
    const dt = new DataTransfer()
    for (const f of files) dt.items.add(new File([f.text], f.name, { type: f.type }))
    return dt
  }, files)
  const target = list(page)
  await target.dispatchEvent('dragenter', { dataTransfer: transfer })
  await target.dispatchEvent('dragover', { dataTransfer: transfer })
  return {
    again: () => target.dispatchEvent('dragover', { dataTransfer: transfer }),
    // Out of the window: a leave with nowhere to go.
    leave: () => pane(page).dispatchEvent('dragleave', { dataTransfer: transfer }),
    drop: () => target.dispatchEvent('drop', { dataTransfer: transfer }),
  }
}

describe('the channel view', () => {
  it('shows the header, counts pins, and sends dropped files in order', async () => {
    const me = await registerUser({ prefix: 'chan' })
    const other = await registerUser({ prefix: 'chanpeer' })
    const roomId = await createRoom(me, {
      name: 'Team chat',
      topic: 'Where the plans get made',
      preset: 'private_chat',
      invite: [other.userId],
      initial_state: [
        {
          type: 'm.room.encryption',
          state_key: '',
          content: { algorithm: 'm.megolm.v1.aes-sha2' },
        },
        { type: 'm.room.retention', state_key: '', content: { max_lifetime: WEEK_MS } },
      ],
    })
    await api(other, 'POST', `/join/${encodeURIComponent(roomId)}`, {})

    const page = await signedIn(me)
    const peerProfile = await newProfile()
    const peerPage = await peerProfile.open('/login?debug=1')
    await signInToMain(peerPage, other)
    const peer = new Peer(peerPage)
    await peer.open(roomId)

    await photographFailure(page, 'channel-header', async () => {
      await openRoom(page, roomId)
      const header = pane(page).locator('header')
      await header.getByRole('heading', { name: /#Team chat/ }).waitFor()
      await header.getByRole('img', { name: 'End-to-end encrypted' }).waitFor()
      await header.getByText('Where the plans get made').waitFor()
      await expect
        .poll(() => header.getByRole('button', { name: 'Members: 2' }).count(), {
          timeout: 20_000,
        })
        .toBe(1)
      const retention = header.getByTitle('Messages and media here are deleted after 7 days')
      expect((await retention.textContent())?.trim()).toMatch(/7d$/)
      // The details button says whether the panel is open.
      const details = header.getByRole('button', { name: 'Conversation details' })
      expect(await details.getAttribute('aria-pressed')).toBe('false')
      await details.click()
      await expect.poll(() => details.getAttribute('aria-pressed')).toBe('true')
      await details.click()
      await expect.poll(() => details.getAttribute('aria-pressed')).toBe('false')

      // A pin shows the bar; "View" opens the pinned list.
      await peer.send(roomId, 'Worth keeping')
      const keep = rowWith(page, 'Worth keeping')
      await keep.waitFor({ timeout: 20_000 })
      expect(await pane(page).getByText('pinned message').count()).toBe(0)
      await keep.hover()
      await keep.getByRole('button', { name: 'Pin to room', exact: true }).click()
      const bar = pane(page).getByRole('status').filter({ hasText: '1 pinned message' })
      await bar.waitFor({ timeout: 20_000 })
      await shot(page, 'room')
      await bar.getByRole('button', { name: '· View' }).click()
      const pinned = page.getByRole('dialog').filter({ hasText: 'Pinned messages' })
      await pinned.getByText('Worth keeping').waitFor()
      await page.keyboard.press('Escape')
      await pinned.waitFor({ state: 'detached' })

      // A changed identity (arranged through the handle: no screen can cause one) is
      // named above the messages until dismissed.
      await page.evaluate((id) => {
        const handle = window as unknown as { __velmo: { chat: { identityNoticeIds: string[] } } }
        handle.__velmo.chat.identityNoticeIds = [id]
      }, other.userId)
      const notice = pane(page).getByRole('alert').filter({ hasText: 'security identity changed' })
      await notice.getByRole('button', { name: /^Verify chanpeer/ }).waitFor()
      await shot(page, 'identity')
      await notice.getByRole('button', { name: 'Dismiss' }).click()
      await notice.waitFor({ state: 'detached' })

      // Files dragged over the pane: the overlay, then each allowed file sent, in order.
      const drag = await dragFiles(page, [
        { name: 'agenda.txt', type: 'text/plain', text: 'first' },
        { name: 'setup.exe', type: 'application/octet-stream', text: 'MZ' },
        { name: 'minutes.md', type: 'text/markdown', text: 'second' },
      ])
      const overlay = pane(page).getByText('Drop files to upload')
      await overlay.waitFor()
      await shot(page, 'drop')
      await drag.leave()
      await overlay.waitFor({ state: 'detached' })
      await drag.again()
      await overlay.waitFor()
      await drag.drop()
      await overlay.waitFor({ state: 'detached' })
      await page
        .getByText(
          '"setup.exe" — that file type isn\'t allowed. You can change accepted types in Settings.',
        )
        .waitFor()
      await shot(page, 'drop-refused')
      await page.getByRole('button', { name: 'OK' }).click()
      await rowWith(peerPage, 'minutes.md').waitFor({ timeout: 30_000 })
      const order = await list(peerPage)
        .locator('[data-mid]')
        .filter({ hasText: /agenda\.txt|minutes\.md/ })
        .allTextContents()
      expect(order.map((t) => t.match(/agenda\.txt|minutes\.md/)?.[0])).toEqual([
        'agenda.txt',
        'minutes.md',
      ])
      expect(await list(peerPage).getByText('setup.exe').count()).toBe(0)

      // A dark skin, and the phone's narrower header.
      await switchSkin(page, 'crispdark')
      await openRoom(page, roomId)
      await pane(page).getByText('1 pinned message').waitFor()
      await shot(page, 'room')
      await page.setViewportSize(PHONE)
      await pane(page).getByRole('button', { name: 'Back to conversations' }).waitFor()
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(
        PHONE.width,
      )
      await shot(page, 'room')

      // The tree skin (the first run's, photographed above) from its own phone list.
      await switchSkin(page, 'branchy', PHONE)
      await openRoom(page, roomId)
      await pane(page).getByRole('button', { name: 'Back to conversations' }).waitFor()
      await shot(page, 'room')
    })
  }, 180_000)

  it('welcomes without a conversation, leads back to the list on phones, and keeps a reader from writing', async () => {
    const owner = await registerUser({ prefix: 'chanowner' })
    const reader = await registerUser({ prefix: 'chanreader' })
    // Only moderators may write here; the reader stays at level 0.
    const roomId = await createRoom(owner, {
      name: 'Announcements',
      preset: 'private_chat',
      invite: [reader.userId],
      power_level_content_override: { events_default: 50 },
    })
    await api(reader, 'POST', `/join/${encodeURIComponent(roomId)}`, {})

    const page = await signedIn(reader)
    await photographFailure(page, 'channel-welcome', async () => {
      await switchSkin(page, 'branchy')
      // Desktop welcome, in the skin with its own emblem.
      const welcome = pane(page)
      await welcome.getByRole('heading', { name: 'Welcome to Velmo' }).waitFor()
      for (const name of ['New message', 'Browse conversations', 'Create a branch'])
        await welcome.getByRole('button', { name }).waitFor()
      await welcome.getByText('finds anything — people, conversations, messages.').waitFor()
      await shot(page, 'welcome')
      await welcome.getByRole('button', { name: 'New message' }).click()
      await expect
        .poll(() =>
          page.evaluate(
            () =>
              (window as unknown as { __velmo: { ui: { newMessageOpen: boolean } } }).__velmo.ui
                .newMessageOpen,
          ),
        )
        .toBe(true)

      // The classic skin's phone layout: list, conversation, back.
      await switchSkin(page, 'classic', PHONE)
      await pane(page)
        .getByText('Choose a conversation to start chatting.')
        .waitFor({ state: 'attached' })
      const tabs = page.getByRole('navigation', { name: 'Sections' })
      await tabs.waitFor()
      await openRoom(page, roomId)
      await expect.poll(() => tabs.isVisible()).toBe(false)

      // The reader may read but not write.
      await pane(page).getByText('You don’t have permission to post here.').waitFor()
      expect(
        await pane(page)
          .getByRole('textbox', { name: /^Message / })
          .count(),
      ).toBe(0)
      await shot(page, 'read-only')

      // Raised to moderator while the room is open, the reader gets the composer.
      const levelsPath = `/rooms/${encodeURIComponent(roomId)}/state/m.room.power_levels/`
      const levels = await api<{ users?: Record<string, number> }>(owner, 'GET', levelsPath)
      await api(owner, 'PUT', levelsPath, {
        ...levels,
        users: { ...levels.users, [reader.userId]: 50 },
      })
      await pane(page)
        .getByRole('textbox', { name: /^Message / })
        .waitFor({ timeout: 20_000 })
      expect(await pane(page).getByText('You don’t have permission to post here.').count()).toBe(0)

      await pane(page).getByRole('button', { name: 'Back to conversations' }).click()
      await tabs.waitFor()
      await page.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).waitFor()
      expect(await pane(page).isVisible()).toBe(false)
      await shot(page, 'list')

      // Removed by the owner, the reader is told so where the room was.
      await page.setViewportSize(DESKTOP)
      await api(owner, 'POST', `/rooms/${encodeURIComponent(roomId)}/kick`, {
        user_id: reader.userId,
      })
      const removed = pane(page).getByText('You were removed from this conversation.')
      await removed.waitFor({ timeout: 20_000 })
      await shot(page, 'removed')
      // The room is invite-only: asking to join again is refused, and said so.
      await pane(page).getByRole('button', { name: 'Rejoin' }).click()
      await page.getByText(/^Couldn't join this conversation again\./).waitFor()
      await page.getByRole('button', { name: 'OK' }).click()
      await removed.waitFor()
    })
  }, 180_000)
})
