// Two people talking through the app end to end, each on a browser profile
// of their own, driven by what they see: a direct conversation started and
// accepted, messages sent with Enter, a reply, an edit, a reaction, a
// deletion, a mention chosen from the suggestions, a pasted picture, a draft
// through a reload, a send that failed while the server was away and its
// retry, the phone layout; and an encrypted conversation with an independent
// client (matrix-nio with libolm).
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { mainScreenReady, profilesPerTest } from '../support/browser'
import {
  acceptInviteFrom,
  chatScreenshot,
  composer,
  eventsFrom,
  messageList,
  pasteFile,
  person,
  rowTool,
  rowWith,
  sendFromComposer,
  signedIn,
  startDirectMessage,
  STRIPES_PNG,
} from '../support/conversation'
import { waitFor } from '../support/matrix'
import { PHONE, photographFailure } from '../support/mainScreen'
import { startNioPeer } from '../support/nioPeer'
import { synapse } from '../support/synapseControl'
import { registerUser, waitForSynapse } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

/** Ari starts a direct conversation with Bea, who accepts it; both have it open. */
async function conversation() {
  const [ari, bea] = await Promise.all([person('ari', 'Ari Able'), person('bea', 'Bea Bright')])
  const [ariPage, beaPage] = await Promise.all([
    newProfile().then((p) => signedIn(p, ari)),
    newProfile().then((p) => signedIn(p, bea)),
  ])
  const roomId = await startDirectMessage(ariPage, bea.userId)
  await acceptInviteFrom(beaPage, 'Ari Able')
  // Ari's first words must be readable by Bea, so they wait until she is in.
  await messageList(ariPage).getByText('Bea Bright joined the room').waitFor({ timeout: 30_000 })
  return { ari, bea, ariPage, beaPage, roomId }
}

/** Both screens photographed when a step fails. */
const bothPhotographed = (name: string, a: Page, b: Page, steps: () => Promise<void>) =>
  photographFailure(a, `${name}-ari`, () => photographFailure(b, `${name}-bea`, steps))

describe('two people in a direct conversation', () => {
  it('talk, reply, edit, react, delete and mention each other', async () => {
    const { ariPage, beaPage } = await conversation()
    await bothPhotographed('chat-talk', ariPage, beaPage, async () => {
      await sendFromComposer(ariPage, 'Hi Bea, how are you?')
      await rowWith(beaPage, 'Hi Bea, how are you?').waitFor({ timeout: 30_000 })
      expect((await composer(ariPage).textContent())?.trim()).toBe('')
      await sendFromComposer(beaPage, 'Great, thanks!')
      await rowWith(ariPage, 'Great, thanks!').waitFor({ timeout: 30_000 })

      // Bea answers Ari's question; the answer quotes it on both sides.
      await (await rowTool(rowWith(beaPage, 'Hi Bea, how are you?'), 'Reply')).click()
      await beaPage.getByText(/^\s*Replying to\s+Ari Able/).waitFor()
      await sendFromComposer(beaPage, 'Busy week, you?')
      await rowWith(ariPage, 'Busy week, you?')
        .getByText('Hi Bea, how are you?')
        .waitFor({ timeout: 30_000 })

      // Ari rewords the question; Bea sees the new words, marked as edited.
      await (await rowTool(rowWith(ariPage, 'Hi Bea, how are you?'), 'Edit message')).click()
      const editor = messageList(ariPage).getByRole('textbox')
      await editor.fill('Hi Bea, how is it going?')
      await editor.press('Enter')
      await rowWith(beaPage, 'Hi Bea, how is it going?')
        .getByText('(edited)')
        .waitFor({ timeout: 30_000 })

      // Bea reacts from the picker; Ari sees the count under the message.
      await (await rowTool(rowWith(beaPage, 'Great, thanks!'), 'React')).click()
      await beaPage.getByPlaceholder('Search emoji').fill('party')
      await beaPage.getByTitle(/party popper/).click()
      await rowWith(ariPage, 'Great, thanks!')
        .getByRole('button', { name: /^🎉 1/ })
        .waitFor({ timeout: 30_000 })

      // Ari takes back a message after confirming; it leaves Bea's screen too.
      await sendFromComposer(ariPage, 'Oops, wrong conversation')
      await rowWith(beaPage, 'Oops, wrong conversation').waitFor({ timeout: 30_000 })
      await (await rowTool(rowWith(ariPage, 'Oops, wrong conversation'), 'Delete message')).click()
      const confirm = ariPage.getByRole('dialog', { name: 'Delete message?' })
      await confirm.getByRole('button', { name: 'Delete' }).click()
      await expect
        .poll(() => rowWith(beaPage, 'Oops, wrong conversation').count(), { timeout: 30_000 })
        .toBe(0)
      expect(await rowWith(ariPage, 'Oops, wrong conversation').count()).toBe(0)

      // Ari mentions Bea by picking her from the suggestions; Bea's row is marked.
      await composer(ariPage).click()
      await ariPage.keyboard.type('Ping @Bea')
      await ariPage.getByRole('listbox', { name: 'People' }).getByText('Bea Bright').waitFor()
      await ariPage.keyboard.press('Enter')
      await ariPage.keyboard.type('have a look')
      await ariPage.keyboard.press('Enter')
      const mention = rowWith(beaPage, 'have a look')
      await mention.waitFor({ timeout: 30_000 })
      await expect.poll(() => mention.getAttribute('class')).toContain('msg--mention')
      // The mention reads as her name, not as her address.
      expect(await mention.getByRole('link', { name: '@Bea Bright' }).count()).toBe(1)
      expect(await rowWith(ariPage, 'have a look').getAttribute('class')).not.toContain(
        'msg--mention',
      )

      await chatScreenshot(ariPage, 'desktop-ari')
      await chatScreenshot(beaPage, 'desktop-bea')
    })
  }, 240_000)

  it('share a pasted picture, keep a draft through a reload, retry a failed send once, and move around on a phone', async () => {
    const { ari, bea, ariPage, beaPage, roomId } = await conversation()
    await bothPhotographed('chat-more', ariPage, beaPage, async () => {
      // A picture pasted by Bea goes out with her caption and shows for Ari.
      await composer(beaPage).click()
      await pasteFile(beaPage, 'logo.png', 'image/png', STRIPES_PNG)
      await beaPage.getByText('Add a caption (optional), then send').waitFor()
      await beaPage.keyboard.type('Our new logo')
      await beaPage.keyboard.press('Enter')
      const picture = rowWith(ariPage, 'Our new logo').locator('img')
      await picture.waitFor({ timeout: 30_000 })
      await expect
        .poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth))
        .toBe(48)

      // What Ari has started writing is still there after a reload.
      await composer(ariPage).click()
      await ariPage.keyboard.type('Half-written thought')
      await ariPage.waitForTimeout(700)
      await ariPage.reload()
      await ariPage.getByTestId('sidebar').locator(`[data-room-id="${roomId}"]`).click()
      await expect
        .poll(() => composer(ariPage).textContent(), { timeout: 30_000 })
        .toContain('Half-written thought')
      await composer(ariPage).click()
      await ariPage.keyboard.press('Control+A')
      await ariPage.keyboard.press('Delete')

      // A message sent while the server is away waits for a retry, and the
      // retry delivers it once.
      const before = await eventsFrom(bea, roomId, ari.userId, 'm.room.encrypted')
      synapse('stop')
      try {
        await sendFromComposer(ariPage, 'Sent while offline')
        await rowWith(ariPage, 'Sent while offline')
          .getByText("⚠ Message didn't send.")
          .waitFor({ timeout: 60_000 })
        await chatScreenshot(ariPage, 'failed-send')
      } finally {
        synapse('start')
      }
      await waitForSynapse()
      await rowWith(ariPage, 'Sent while offline').getByRole('button', { name: 'Retry' }).click()
      await rowWith(beaPage, 'Sent while offline').waitFor({ timeout: 90_000 })
      await expect
        .poll(() => rowWith(ariPage, 'Sent while offline').getByText('Retry').count(), {
          timeout: 30_000,
        })
        .toBe(0)
      // Time for a second copy to arrive, if one had been sent.
      await beaPage.waitForTimeout(3000)
      expect(
        await messageList(beaPage)
          .locator('[data-mid]')
          .filter({ hasText: 'Sent while offline' })
          .count(),
      ).toBe(1)
      const after = await eventsFrom(bea, roomId, ari.userId, 'm.room.encrypted')
      expect(after.filter((id) => !before.includes(id))).toHaveLength(1)

      // On a phone: the list with the tab bar, a conversation over the
      // whole screen, and back.
      await ariPage.setViewportSize(PHONE)
      await ariPage.reload()
      const tabs = ariPage.getByRole('navigation', { name: 'Sections' })
      const list = ariPage.getByTestId('sidebar')
      await tabs.waitFor({ timeout: 30_000 })
      await list.locator(`[data-room-id="${roomId}"]`).waitFor({ timeout: 30_000 })
      await mainScreenReady(ariPage)
      await chatScreenshot(ariPage, 'phone-list')
      await list.locator(`[data-room-id="${roomId}"]`).click()
      await rowWith(ariPage, 'Our new logo').waitFor({ timeout: 30_000 })
      expect(await list.isVisible()).toBe(false)
      expect(await tabs.count()).toBe(0)
      await sendFromComposer(ariPage, 'Written on my phone')
      await rowWith(beaPage, 'Written on my phone').waitFor({ timeout: 30_000 })
      expect(
        await ariPage.evaluate(() => document.documentElement.scrollWidth),
      ).toBeLessThanOrEqual(PHONE.width)
      await chatScreenshot(ariPage, 'phone-conversation')
      await ariPage.getByRole('button', { name: 'Back to conversations' }).click()
      await tabs.waitFor()
      await list.locator(`[data-room-id="${roomId}"]`).waitFor()
      await chatScreenshot(ariPage, 'phone-back')
      // The same conversation, still the selected one, opens again.
      await list.locator(`[data-room-id="${roomId}"]`).click()
      await tabs.waitFor({ state: 'detached' })
      expect(await rowWith(ariPage, 'Written on my phone').isVisible()).toBe(true)
    })
  }, 300_000)
})

describe('an encrypted direct conversation with an independent client', () => {
  it('sends from the composer what the other client decrypts, and shows its answer decrypted', async () => {
    const [ari, nio] = await Promise.all([
      person('ari', 'Ari Able'),
      registerUser({ prefix: 'nio' }),
    ])
    const ariPage = await signedIn(await newProfile(), ari)
    await photographFailure(ariPage, 'chat-nio', async () => {
      const roomId = await startDirectMessage(ariPage, nio.userId)
      const peer = startNioPeer(nio, roomId, 'Hello from the browser', 'Hello back from nio')
      try {
        await waitFor(() => peer.step('ready'), 30_000, 'the peer ready')
        // Our message must be encrypted for the peer's device, so it waits until the peer is in.
        await messageList(ariPage)
          .getByText(`${nio.username} joined the room`)
          .waitFor({ timeout: 30_000 })
        await sendFromComposer(ariPage, 'Hello from the browser')
        await waitFor(() => peer.step('received'), 60_000, 'the peer read our message')
        expect(peer.step('received')).toMatchObject({ decrypted: true, sender: ari.userId })
        const answer = rowWith(ariPage, 'Hello back from nio')
        await answer.waitFor({ timeout: 60_000 })
        expect(await peer.exited).toBe(0)
        await chatScreenshot(ariPage, 'nio-answer')
      } finally {
        peer.stop()
      }
    })
  }, 150_000)
})
