import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { profilesPerTest, unnamedButtons } from '../support/browser'
import { TINY_PNG } from '../support/chat'
import { api, createRoom, waitFor } from '../support/matrix'
import {
  DESKTOP,
  PHONE,
  photographFailure,
  screenshot,
  signInToMain,
  useSkin,
} from '../support/mainScreen'
import { synapse } from '../support/synapseControl'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { PageServer, Peer } from '../support/timeline'

const newProfile = profilesPerTest()
const pages = new PageServer()
beforeAll(async () => {
  await waitForSynapse()
  await pages.start()
})
afterAll(() => pages.stop())

const list = (page: Page) => page.getByTestId('message-list')
const rowWith = (page: Page, text: string | RegExp) =>
  list(page).locator('[data-mid]').filter({ hasText: text }).first()

/** Two people in a room of their own, each signed in on a page of their own. */
async function twoPeople(options: { encrypted?: boolean; skin?: string } = {}) {
  const me = await registerUser({ prefix: 'reader' })
  const other = await registerUser({ prefix: 'writer' })
  const name = options.encrypted ? 'Secret plans' : 'Team chat'
  // The reader's own room: pinning is theirs to do.
  const roomId = await createRoom(me, {
    name,
    preset: 'private_chat',
    invite: [other.userId],
    initial_state: options.encrypted
      ? [
          {
            type: 'm.room.encryption',
            state_key: '',
            content: { algorithm: 'm.megolm.v1.aes-sha2' },
          },
        ]
      : [],
  })
  await api(other, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
  await api(other, 'PUT', `/profile/${encodeURIComponent(other.userId)}/displayname`, {
    displayname: 'Wren Writer',
  })

  const mine = await newProfile()
  await useSkin(mine, options.skin ?? 'classic')
  const page = await mine.open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, me)
  const theirs = await newProfile()
  const peerPage = await theirs.open('/login?debug=1')
  await signInToMain(peerPage, other)
  const peer = new Peer(peerPage)
  await peer.open(roomId)

  await page.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).click()
  await list(page).waitFor()
  return { me, other, roomId, page, peer, name }
}

/** Writes and sends a message in the composer, as the reader would. */
async function sendOwn(page: Page, text: string): Promise<void> {
  const box = page.getByRole('textbox', { name: /^Message / })
  await box.click()
  await page.keyboard.type(text)
  await page.keyboard.press('Enter')
}

async function pinned(user: RegisteredUser, roomId: string): Promise<string[]> {
  const state = await api<{ pinned?: string[] }>(
    user,
    'GET',
    `/rooms/${encodeURIComponent(roomId)}/state/m.room.pinned_events/`,
  ).catch(() => ({ pinned: [] }))
  return state.pinned ?? []
}

async function hoverTool(row: Locator, name: string): Promise<Locator> {
  await row.hover()
  const tool = row.getByRole('button', { name, exact: true })
  await tool.waitFor()
  return tool
}

describe('the message list', () => {
  it('shows what the other person writes, formats it safely and follows replies, edits and deletions', async () => {
    const { page, peer, roomId, me, name } = await twoPeople()
    await photographFailure(page, 'messages-conversation', async () => {
      // An empty conversation greets.
      await list(page).getByText(`This is the beginning of #${name}`).waitFor()

      const hello = await peer.send(roomId, 'Hello from the other side')
      await peer.send(roomId, '**Bold move** and *a thought*')
      await peer.send(roomId, '```ts\nconst answer: number = 42\n```')
      await peer.send(roomId, `${me.userId} could you look at this?`)
      const preview = pages.page('/launch', {
        title: 'Launch notes',
        description: 'What shipped this week',
        siteName: 'Velmo test',
      })
      await peer.send(roomId, `Read ${preview}.`)

      await rowWith(page, 'Hello from the other side').waitFor({ timeout: 20_000 })
      await expect
        .poll(() => rowWith(page, 'Bold move').locator('strong').textContent())
        .toBe('Bold move')
      const code = rowWith(page, 'const answer').locator('pre code')
      expect(await code.getAttribute('class')).toBe('language-ts')
      expect(await rowWith(page, 'Bold move').locator('em').textContent()).toBe('a thought')
      // A mention of the reader is marked, and the header carries the display name.
      const mention = rowWith(page, 'could you look at this?')
      await expect.poll(() => mention.getAttribute('class')).toContain('msg--mention')
      await list(page).getByText('Wren Writer').first().waitFor()
      // The link is a link, and its preview comes from the homeserver's reading of the page.
      const link = list(page).getByRole('link', { name: preview, exact: true })
      expect(await link.getAttribute('rel')).toBe('noopener noreferrer nofollow')
      const card = list(page).getByRole('link', { name: /Launch notes/ })
      await card.waitFor({ timeout: 30_000 })
      expect(await card.textContent()).toContain('What shipped this week')
      expect(pages.hits).toContain('/launch')
      // Consecutive messages of one sender share one header.
      expect(await list(page).locator('.msg--head').count()).toBe(1)

      // A reply quotes what it answers; an edit replaces the text and says so.
      const answer = await peer.send(roomId, 'Answering you', hello)
      await rowWith(page, 'Answering you').getByText('Hello from the other side').waitFor()
      await peer.act(roomId, 'edit', answer, 'Answering you, edited')
      await rowWith(page, 'Answering you, edited').getByText('(edited)').waitFor()

      // Reactions from both sides, added and taken back.
      await peer.act(roomId, 'react', hello, '👍')
      const row = rowWith(page, 'Hello from the other side')
      const thumbs = row.getByRole('button', { name: /^👍 1/ })
      await thumbs.waitFor({ timeout: 20_000 })
      await thumbs.click()
      const both = row.getByRole('button', { name: /^👍 2/ })
      await both.waitFor()
      expect(await both.getAttribute('aria-pressed')).toBe('true')
      await peer.act(roomId, 'react', hello, '👍')
      await row.getByRole('button', { name: /^👍 1/ }).waitFor()
      await row.getByRole('button', { name: /^👍 1/ }).click()
      await expect.poll(() => row.getByRole('button', { name: /^👍/ }).count()).toBe(0)
      // The picker: search, choose, and the chip appears. Every button on
      // the way, the row's icons and the picker's emoji, has a name.
      await (await hoverTool(row, 'React')).click()
      expect(await unnamedButtons(page)).toEqual([])
      await page.getByPlaceholder('Search emoji').fill('party')
      await page.getByTitle(/party popper/).click()
      await row.getByRole('button', { name: /^🎉 1/ }).waitFor()
      await expect(page.getByPlaceholder('Search emoji').count()).resolves.toBe(0)

      // A jump to a message rings it for a moment.
      await page.evaluate((id) => {
        const handle = window as unknown as {
          __velmo: { chat: { jumpToMessage(id: string): void } }
        }
        handle.__velmo.chat.jumpToMessage(id)
      }, hello)
      await expect.poll(() => row.getAttribute('class')).toContain('msg--ring')
      await expect
        .poll(() => row.getAttribute('class'), { timeout: 5000 })
        .not.toContain('msg--ring')

      // A deletion takes the message away.
      const doomed = await peer.send(roomId, 'This will vanish')
      await rowWith(page, 'This will vanish').waitFor()
      await peer.act(roomId, 'delete', doomed)
      await expect
        .poll(() => rowWith(page, 'This will vanish').count(), { timeout: 20_000 })
        .toBe(0)
      await screenshot(page, 'messages-desktop')

      await page.setViewportSize(PHONE)
      await list(page).waitFor()
      await screenshot(page, 'messages-phone')
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(
        PHONE.width,
      )
    })
  })

  it('pins, edits in place and deletes with confirmation', async () => {
    const { page, peer, roomId, me } = await twoPeople({ skin: 'crispdark' })
    await photographFailure(page, 'messages-own', async () => {
      await peer.send(roomId, 'Worth keeping')
      const keep = rowWith(page, 'Worth keeping')
      await keep.waitFor({ timeout: 20_000 })
      await (await hoverTool(keep, 'Pin to room')).click()
      await keep.getByRole('button', { name: 'Unpin', exact: true }).waitFor()
      await waitFor(async () => (await pinned(me, roomId)).length === 1, 20_000, 'pinned')
      await keep.getByRole('button', { name: 'Unpin', exact: true }).click()
      await waitFor(async () => (await pinned(me, roomId)).length === 0, 20_000, 'unpinned')

      // Answering: the bar says what the next message answers, and can be left.
      await (await hoverTool(keep, 'Reply')).click()
      const replying = page.getByText(/^\s*Replying to\s+Wren Writer/)
      await replying.waitFor()
      await page.getByRole('button', { name: 'Cancel reply' }).click()
      await replying.waitFor({ state: 'detached' })
      // Someone writing shows under the list.
      await peer.typing(roomId, true)
      await page.getByText('Wren Writer is typing…').waitFor({ timeout: 20_000 })
      await peer.typing(roomId, false)
      await page.getByText('Wren Writer is typing…').waitFor({ state: 'detached', timeout: 20_000 })

      await sendOwn(page, 'My frist draft')
      const own = rowWith(page, 'My frist draft')
      await own.waitFor()
      await (await hoverTool(own, 'Edit message')).click()
      // While editing, the text is in the field, so the row is found by the field.
      const editor = list(page).getByRole('textbox')
      await editor.fill('My first draft')
      await editor.press('Enter')
      await rowWith(page, 'My first draft').getByText('(edited)').waitFor({ timeout: 20_000 })

      await (await hoverTool(rowWith(page, 'My first draft'), 'Delete message')).click()
      const dialog = page.getByRole('dialog', { name: 'Delete message?' })
      await dialog.getByText('This permanently removes it.').waitFor()
      await dialog.getByRole('button', { name: 'Delete' }).click()
      await expect.poll(() => rowWith(page, 'My first draft').count(), { timeout: 20_000 }).toBe(0)
      await screenshot(page, 'messages-crispdark')
    })
  })

  it('decrypts an image and a file sent into an encrypted room', async () => {
    const { page, peer, roomId } = await twoPeople({ encrypted: true })
    await photographFailure(page, 'messages-encrypted', async () => {
      await peer.sendFile(roomId, 'dot.png', 'image/png', TINY_PNG)
      const notes = new TextEncoder().encode('minutes of the meeting\n'.repeat(70))
      await peer.sendFile(roomId, 'minutes.txt', 'text/plain', notes)

      const image = list(page)
        .getByRole('button', { name: /dot\.png/ })
        .locator('img')
      await image.waitFor({ timeout: 30_000 })
      expect(await image.getAttribute('src')).toMatch(/^blob:/)
      expect(await image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1)

      const file = list(page).getByRole('button', { name: 'Download minutes.txt' })
      await file.getByText('1.6 KB').waitFor()
      const [download] = await Promise.all([page.waitForEvent('download'), file.click()])
      expect(download.suggestedFilename()).toBe('minutes.txt')
      const saved = await download.path()
      const { readFile } = await import('node:fs/promises')
      expect(await readFile(saved!, 'utf8')).toBe('minutes of the meeting\n'.repeat(70))

      // The full-size picture opens over everything and Escape closes it.
      await list(page)
        .getByRole('button', { name: /dot\.png/ })
        .click()
      const close = page.getByRole('button', { name: 'Close image' })
      await close.waitFor()
      await page.keyboard.press('Escape')
      await close.waitFor({ state: 'detached' })
      await screenshot(page, 'messages-encrypted')
    })
  })

  it('keeps a message that could not be sent, and sends it on retry once the server is back', async () => {
    const { page, roomId, other } = await twoPeople()
    await photographFailure(page, 'messages-retry', async () => {
      synapse('stop')
      try {
        await sendOwn(page, 'Sent while offline')
        const row = rowWith(page, 'Sent while offline')
        await row.getByText("⚠ Message didn't send.").waitFor({ timeout: 60_000 })
        await screenshot(page, 'messages-failed')
      } finally {
        synapse('start')
      }
      await waitForSynapse()
      await rowWith(page, 'Sent while offline').getByRole('button', { name: 'Retry' }).click()
      await expect
        .poll(() => rowWith(page, 'Sent while offline').getByText('Retry').count(), {
          timeout: 60_000,
        })
        .toBe(0)
      await waitFor(
        async () => {
          const res = await api<{ chunk: { content?: { body?: string } }[] }>(
            other,
            'GET',
            `/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=20`,
          )
          return res.chunk.some((e) => e.content?.body === 'Sent while offline')
        },
        60_000,
        'the retried message on the server',
      )
    })
  })
})

describe('the composer', () => {
  it('mentions a member from the suggestions, keeps a draft through a reload and sends a pasted picture with a caption', async () => {
    const { page, peer, roomId } = await twoPeople()
    await photographFailure(page, 'composer', async () => {
      const box = page.getByRole('textbox', { name: 'Message #Team chat' })
      await box.click()
      await page.keyboard.type('Hi @Wren')
      await page.getByText('People', { exact: true }).waitFor()
      await screenshot(page, 'composer-suggestions')
      // Enter takes the suggestion, and only the next Enter sends.
      await page.keyboard.press('Enter')
      await page.keyboard.type('look at this')
      await page.keyboard.press('Enter')
      // The chosen member goes out as a mention of them, which the other side
      // receives as their name, marked as mentioning them.
      const theirs = peer.page
        .getByTestId('message-list')
        .locator('[data-mid]')
        .filter({ hasText: 'Hi @Wren Writer look at this' })
        .first()
      await theirs.waitFor({ timeout: 20_000 })
      await expect.poll(() => theirs.getAttribute('class')).toContain('msg--mention')
      expect((await box.textContent())?.trim()).toBe('')

      // A draft outlives a reload of the page.
      await box.click()
      await page.keyboard.type('Half-written thought')
      await page.waitForTimeout(700)
      await page.reload()
      await page.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).click()
      await expect
        .poll(() => page.getByRole('textbox', { name: 'Message #Team chat' }).textContent(), {
          timeout: 20_000,
        })
        .toContain('Half-written thought')

      // A pasted picture waits above the box and goes out with the typed caption.
      const editor = page.getByRole('textbox', { name: 'Message #Team chat' })
      await editor.click()
      await page.keyboard.press('Control+A')
      await page.keyboard.press('Delete')
      await page.evaluate((bytes) => {
        const data = new DataTransfer()
        data.items.add(new File([new Uint8Array(bytes)], 'shot.png', { type: 'image/png' }))
        const paste = new ClipboardEvent('paste', {
          clipboardData: data,
          bubbles: true,
          cancelable: true,
        })
        document.querySelector('.composer-editor')!.dispatchEvent(paste)
      }, Array.from(TINY_PNG))
      await page.getByText('Add a caption (optional), then send').waitFor()
      await page.keyboard.type('Our new logo')
      await page.keyboard.press('Enter')
      const picture = rowWith(page, 'Our new logo').locator('img')
      await picture.waitFor({ timeout: 30_000 })
      expect(await picture.getAttribute('src')).toMatch(/^blob:/)
      await screenshot(page, 'composer-sent')
    })
  })
})
