import { beforeAll, describe, expect, it } from 'vitest'
import { mainScreenReady, profilesPerTest, signInThroughForm } from '../support/browser'
import { uniqueName, waitForSynapse } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

describe('an image sent from the page', () => {
  it('carries its real width and height, read by the browser, in an encrypted room', async () => {
    const page = await (await newProfile()).open('/login?debug=1')
    await signInThroughForm(page, uniqueName('pics'), 'a-strong-password-9', { register: true })
    await mainScreenReady(page)
    // The main screen paints before the client has opened its stores; the
    // handle's calls need the client itself.
    await page.waitForFunction(
      () =>
        (
          window as unknown as { __velmo?: { client?: { getMyUserId(): string | null } } }
        ).__velmo?.client?.getMyUserId() != null,
      undefined,
      { timeout: 60_000 },
    )

    const sent = await page.evaluate(async () => {
      type Client = {
        createChannel(name: string): Promise<string>
        isRoomEncrypted(id: string): boolean
        sendAttachment(id: string, file: File): Promise<string | undefined>
        listMessages(id: string): { attachment?: { width?: number; height?: number } }[]
      }
      const client = (window as unknown as { __velmo: { client: Client } }).__velmo.client
      const roomId = await client.createChannel('Pictures')
      for (let i = 0; i < 50 && !client.isRoomEncrypted(roomId); i++)
        await new Promise((r) => setTimeout(r, 100))
      // A picture whose size only a real decoder can tell: drawn, then encoded.
      const canvas = document.createElement('canvas')
      canvas.width = 64
      canvas.height = 27
      canvas.getContext('2d')!.fillRect(0, 0, 10, 10)
      const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), 'image/png'))
      await client.sendAttachment(roomId, new File([blob], 'drawing.png', { type: 'image/png' }))
      for (let i = 0; i < 100; i++) {
        const image = client.listMessages(roomId).find((m) => m.attachment)
        if (image) {
          const { width, height } = image.attachment!
          return { roomEncrypted: client.isRoomEncrypted(roomId), width, height }
        }
        await new Promise((r) => setTimeout(r, 100))
      }
      return null
    })
    expect(sent).toEqual({ roomEncrypted: true, width: 64, height: 27 })
  }, 120_000)
})
