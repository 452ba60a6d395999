import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { profilesPerTest, signInThroughForm } from '../support/browser'
import { uniqueName, waitForSynapse } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

type Velmo = {
  __velmo: { chat: Record<string, unknown> & { restoreWithRecoveryKey(t: string): Promise<void> } }
}
const chatField = (page: Page, field: string) =>
  page.evaluate((f) => (window as unknown as Velmo).__velmo.chat[f], field)

describe('a second device of the same account', () => {
  it('is locked until the recovery code unlocks it, then reads history written before it existed', async () => {
    const user = uniqueName('twodev')
    const password = 'a-strong-password-9'
    const page1 = await (await newProfile()).open('/login?debug=1')
    await signInThroughForm(page1, user, password, { register: true })
    const code = (await page1.getByTestId('recovery-code').textContent({ timeout: 60_000 }))!
    // An encrypted conversation with history, written from the first device.
    await page1.evaluate(async () => {
      type Client = {
        createGroup(ids: string[], name: string): Promise<string>
        isRoomEncrypted(id: string): boolean
        sendMessage(id: string, text: string): Promise<unknown>
      }
      const w = window as unknown as { __velmo: { client: Client } }
      const roomId = await w.__velmo.client.createGroup([], 'Archive')
      for (let i = 0; i < 50 && !w.__velmo.client.isRoomEncrypted(roomId); i++)
        await new Promise((r) => setTimeout(r, 100))
      await w.__velmo.client.sendMessage(roomId, 'from the first device')
      ;(window as unknown as { __room: string }).__room = roomId
    })
    const roomId = await page1.evaluate(() => (window as unknown as { __room: string }).__room)
    const page2 = await (await newProfile()).open('/login?debug=1')
    await signInThroughForm(page2, user, password)
    await page2.waitForFunction(
      () => (window as unknown as Velmo).__velmo.chat.security !== null,
      null,
      { timeout: 30_000 },
    )
    expect(await chatField(page2, 'security')).toMatchObject({
      hasRecovery: true,
      needsRecovery: true,
    })

    const wrong = await page2.evaluate(async () =>
      (window as unknown as Velmo).__velmo.chat.restoreWithRecoveryKey('EsTr aaaa bbbb').then(
        () => 'unlocked',
        (e: Error) => e.message,
      ),
    )
    expect(wrong).toBe("That recovery key or phrase didn't match. Check for typos and try again.")

    await page2.evaluate(
      (c) => (window as unknown as Velmo).__velmo.chat.restoreWithRecoveryKey(c),
      code,
    )
    expect(await chatField(page2, 'security')).toMatchObject({
      thisDeviceVerified: true,
      needsRecovery: false,
    })
    // The key may reach the backup a little after the message was sent: pull
    // from the backup again while waiting, as the app does after an unlock.
    await page2.waitForFunction(
      async (id) => {
        type Client = {
          listMessages(id: string): { body: string }[]
          recoverHistoryAndRefresh(): Promise<void>
        }
        const client = (window as unknown as { __velmo: { client: Client } }).__velmo.client
        if (client.listMessages(id).some((m) => m.body === 'from the first device')) return true
        await client.recoverHistoryAndRefresh()
        return false
      },
      roomId,
      { timeout: 60_000, polling: 2000 },
    )
  }, 180_000)
})
