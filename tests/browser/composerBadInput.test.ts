// What the composer does with input it cannot send as it is, seen by two
// people each on a browser profile of their own: a paste of a megabyte of
// text, a file over the server's upload limit, files named with folders and
// control characters, and a mention of someone who has left. Whatever cannot
// go stays in the composer with the reason beside it, and the other side (and
// the server) never gets half of it.
import { mkdir } from 'node:fs/promises'
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { profilesPerTest } from '../support/browser'
import { composer, messageList, person, rowWith, signedIn } from '../support/conversation'
import { api, createRoom } from '../support/matrix'
import { DESKTOP, PHONE, photographFailure } from '../support/mainScreen'
import { waitForSynapse, type RegisteredUser } from '../support/synapse'

const ARTIFACTS = 'build/artifacts/composer'
const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

interface Sent {
  event_id: string
  content: Record<string, unknown>
}

/** Ari and Bea in a plain (unencrypted) conversation, both with it open. */
async function conversation(extra: (bea: RegisteredUser, roomId: string) => Promise<void>) {
  const [ari, bea] = await Promise.all([person('ari', 'Ari Able'), person('bea', 'Bea Bright')])
  const roomId = await createRoom(bea, {
    name: 'Bad input',
    preset: 'public_chat',
    invite: [ari.userId],
  })
  await api(ari, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
  await extra(bea, roomId)
  const openedBy = async (user: RegisteredUser): Promise<Page> => {
    const page = await signedIn(await newProfile(), user)
    await page.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).click()
    await composer(page).waitFor({ timeout: 30_000 })
    return page
  }
  const [ariPage, beaPage] = await Promise.all([openedBy(ari), openedBy(bea)])
  /** Ari's messages as the server holds them, newest first. */
  const sentByAri = async (): Promise<Sent[]> => {
    const res = await api<{ chunk: (Sent & { sender: string; type: string })[] }>(
      bea,
      'GET',
      `/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=100`,
    )
    return res.chunk.filter((e) => e.sender === ari.userId && e.type === 'm.room.message')
  }
  return { ari, bea, roomId, ariPage, beaPage, sentByAri }
}

/** The page at desktop and at phone width, for looking at afterwards. */
async function photograph(page: Page, name: string): Promise<void> {
  await mkdir(ARTIFACTS, { recursive: true })
  await page.screenshot({ path: `${ARTIFACTS}/${name}-desktop.png` })
  await page.setViewportSize(PHONE)
  await page.waitForTimeout(300)
  await page.screenshot({ path: `${ARTIFACTS}/${name}-phone.png` })
  await page.setViewportSize(DESKTOP)
  await page.waitForTimeout(300)
}

/** Pastes text as the system clipboard would; gives the time until the next frame, in ms. */
function pasteText(page: Page, text: string): Promise<number> {
  return composer(page).evaluate(
    (box, data) =>
      new Promise<number>((resolve) => {
        const start = performance.now()
        const transfer = new DataTransfer()
        transfer.setData('text/plain', data)
        box.dispatchEvent(
          new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }),
        )
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)))
      }),
    text,
  )
}

/** Pastes a file of `size` bytes made in the page (a big one never crosses the wire). */
async function pasteMadeFile(page: Page, name: string, type: string, size: number, fill = 0) {
  await composer(page).evaluate(
    (box, [name, type, size, fill]) => {
      const transfer = new DataTransfer()
      transfer.items.add(new File([new Uint8Array(size).fill(fill)], name, { type }))
      box.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }),
      )
    },
    [name, type, size, fill] as const,
  )
}

const editorText = (page: Page) => composer(page).evaluate((box) => box.textContent ?? '')

describe('the composer with input it cannot send as it is', () => {
  it('keeps a megabyte paste through a reload, refuses to send it, sends it as a file, and mentions only present members', async () => {
    let cal!: RegisteredUser
    const { ariPage, beaPage, roomId, sentByAri } = await conversation(async (_, roomId) => {
      // Cal was in the conversation and has left it.
      cal = await person('cal', 'Cal Gone')
      await api(cal, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
      await api(cal, 'POST', `/rooms/${encodeURIComponent(roomId)}/leave`, {})
    })
    await photographFailure(ariPage, 'composer-long-text', async () => {
      // A megabyte of log lines, with an end that can be looked for.
      const line = 'INFO 2026-12-16 worker-7 request handled in 12 ms, nothing to report\n'
      const big = line.repeat(Math.ceil(1_048_576 / line.length)) + 'END-OF-PASTE'
      await composer(ariPage).click()
      const pasteMs = await pasteText(ariPage, big)
      console.info(`pasting ${big.length} characters took ${Math.round(pasteMs)} ms`)
      // A bound against a paste that freezes the page, not a speed target:
      // alone it takes 3-4 s on a two-core machine, and over 6 s while the
      // whole suite loads that machine.
      expect(pasteMs).toBeLessThan(15_000)
      expect(await editorText(ariPage)).toContain('END-OF-PASTE')
      // The box still answers the keyboard at once.
      const typed = Date.now()
      await ariPage.keyboard.type('!')
      await expect.poll(() => editorText(ariPage).then((t) => t.endsWith('!'))).toBe(true)
      console.info(`a keystroke after the paste showed in ${Date.now() - typed} ms`)

      // The draft survives a reload.
      await ariPage.waitForTimeout(1_000)
      await ariPage.reload()
      await ariPage
        .getByTestId('sidebar')
        .locator(`[data-room-id="${roomId}"]`)
        .click({ timeout: 30_000 })
      await expect.poll(() => editorText(ariPage), { timeout: 30_000 }).toContain('END-OF-PASTE!')

      // Sending says why it cannot go and keeps every character.
      await composer(ariPage).click()
      await ariPage.keyboard.press('Enter')
      const notice = ariPage.getByRole('alert').filter({ hasText: 'too long to send' })
      await notice.waitFor()
      expect(await notice.textContent()).toMatch(
        /This message is too long to send — about 1\d{3} KB; the limit is 64 KB\. Split it or send it as a file\./,
      )
      // Every character is still there (a line break is a paragraph, not a character, in the box).
      expect(await editorText(ariPage)).toBe(big.replace(/\n/g, '') + '!')
      await photograph(ariPage, 'too-long')
      expect(await sentByAri()).toEqual([])

      // Sent as a text file instead: the box empties, Bea gets the whole text.
      await notice.getByRole('button', { name: 'Send as a file' }).click()
      await rowWith(beaPage, 'message.txt').waitFor({ timeout: 60_000 })
      await expect.poll(() => editorText(ariPage)).toBe('')
      const [asFile] = await sentByAri()
      expect(asFile?.content).toMatchObject({ msgtype: 'm.file', body: 'message.txt' })
      expect(asFile?.content.info).toMatchObject({ mimetype: 'text/plain', size: big.length + 1 })

      // Text just under the limit still goes out whole.
      const under = 'y'.repeat(60_000) + ' UNDER-THE-LIMIT'
      await composer(ariPage).click()
      await pasteText(ariPage, under)
      await ariPage.keyboard.press('Enter')
      await rowWith(beaPage, 'UNDER-THE-LIMIT').waitFor({ timeout: 30_000 })
      expect((await sentByAri())[0]?.content.body).toBe(under)
    })

    await photographFailure(ariPage, 'composer-left-member', async () => {
      // "@" offers Bea, who is here, and not Cal, who has left.
      await composer(ariPage).click()
      await ariPage.keyboard.type('@')
      const people = ariPage.getByRole('listbox', { name: 'People' })
      await people.getByText('Bea Bright').waitFor()
      expect(await people.getByText('Cal Gone').count()).toBe(0)
      await ariPage.keyboard.type('Gone')
      await expect.poll(() => people.count()).toBe(0)
      await ariPage.keyboard.press('Control+A')
      await ariPage.keyboard.press('Delete')

      // His address typed by hand goes out as text with a link, mentioning nobody.
      await ariPage.keyboard.type(`Thanks ${cal.userId} for the notes`)
      await ariPage.keyboard.press('Enter')
      await rowWith(beaPage, 'for the notes').waitFor({ timeout: 30_000 })
      const [thanks] = await sentByAri()
      expect(thanks?.content.body).toBe(`Thanks ${cal.userId} for the notes`)
      expect(String(thanks?.content.formatted_body)).toContain(`/#/${cal.userId}"`)
      expect(thanks?.content['m.mentions']).toBeUndefined()
      await photograph(beaPage, 'left-member-mention')
    })
  }, 300_000)

  it('keeps a file over the upload limit with its caption, and sends files named with folders and control characters under safe names', async () => {
    const { ariPage, beaPage, sentByAri } = await conversation(async () => {})
    await photographFailure(ariPage, 'composer-files', async () => {
      const limit = await ariPage.evaluate(async () => {
        const handle = window as unknown as {
          __velmo: { chat: { uploadLimit(): Promise<number> } }
        }
        return handle.__velmo.chat.uploadLimit()
      })
      expect(limit).toBeGreaterThan(0)

      // A picture one byte over the server's limit stays, with the reason and the caption.
      await composer(ariPage).click()
      await pasteMadeFile(ariPage, 'holiday.png', 'image/png', limit + 1)
      await ariPage.keyboard.type('Look at this view')
      await ariPage.keyboard.press('Enter')
      const refusal = ariPage.getByRole('alert').filter({ hasText: 'too large to send' })
      await refusal.waitFor({ timeout: 30_000 })
      expect(await refusal.textContent()).toBe(
        'This file is too large to send — just over 50 MB; your server takes files up to 50 MB.',
      )
      expect(await editorText(ariPage)).toBe('Look at this view')
      expect(await ariPage.getByText('holiday.png').count()).toBe(1)
      await photograph(ariPage, 'file-too-large')
      expect(await sentByAri()).toEqual([])
      await ariPage.getByRole('button', { name: 'Remove' }).click()
      await composer(ariPage).click()
      await ariPage.keyboard.press('Control+A')
      await ariPage.keyboard.press('Delete')

      // A name with folders and control characters: shown, sent and saved plain.
      await composer(ariPage).click()
      await pasteMadeFile(ariPage, '../../etc/pass\u0007wd\n.txt', 'text/plain', 12, 65)
      await ariPage.locator('.pending__name').getByText('passwd.txt', { exact: true }).waitFor()
      await photograph(ariPage, 'unsafe-name-pending')
      await ariPage.keyboard.press('Enter')
      await composer(ariPage).click()
      await pasteMadeFile(ariPage, 'a/b\\c.png', 'image/png', 64, 7)
      await ariPage.keyboard.type('odd picture')
      await ariPage.keyboard.press('Enter')

      await rowWith(beaPage, 'odd picture').waitFor({ timeout: 30_000 })
      const sent = await sentByAri()
      expect(sent).toHaveLength(2)
      const [picture, text] = sent
      expect(text?.content).toMatchObject({ msgtype: 'm.file', body: 'passwd.txt' })
      expect(text?.content.filename).toBeUndefined()
      expect(picture?.content).toMatchObject({
        msgtype: 'm.image',
        body: 'odd picture',
        filename: 'c.png',
      })

      // Bea sees the plain name and saves the file under it.
      const card = rowWith(beaPage, 'passwd.txt')
      const [download] = await Promise.all([
        beaPage.waitForEvent('download'),
        card.getByRole('button', { name: 'Download passwd.txt' }).click(),
      ])
      expect(download.suggestedFilename()).toBe('passwd.txt')
      expect(await messageList(beaPage).textContent()).not.toContain('etc/')
      await photograph(beaPage, 'unsafe-name-received')
    })
  }, 300_000)
})
