// Two people talking through the app's own screens, each on a browser profile
// of their own: what they see (the message list, its rows and tools, the
// composer) and what they do there. The debug handle is used only to start a
// direct conversation, for which this build has no screen of its own yet.
import { mkdir } from 'node:fs/promises'
import type { Locator, Page } from 'playwright-core'
import { api } from './matrix'
import { DESKTOP, signInToMain, useSkin } from './mainScreen'
import type { Profile } from './browser'
import { registerUser, type RegisteredUser } from './synapse'

export const CHAT_ARTIFACTS = 'build/artifacts/chat'

/** A 48 × 32 picture in three colours, big enough to see in a screenshot. */
export const STRIPES_PNG = Uint8Array.from(
  atob(
    'iVBORw0KGgoAAAANSUhEUgAAADAAAAAgCAIAAADbtmxLAAAAT0lEQVR42u3OIREAIBBFQUKg0RgaXBIMDTAYDNVIgiYEigxf35vZABtuNcnbWWLzSAIhQoQIESJEiBAhQoQIOQuNkiSrRUmyLiFEiJC70AfnZZ15gvNMNwAAAABJRU5ErkJggg==',
  ),
  (c) => c.charCodeAt(0),
)

export const messageList = (page: Page) => page.getByTestId('message-list')

/** The first row of the open conversation that shows the text (a reply quoting it comes later). */
export const rowWith = (page: Page, text: string | RegExp) =>
  messageList(page).locator('[data-mid]').filter({ hasText: text }).first()

export const composer = (page: Page) => page.getByRole('textbox', { name: /^Message / })

/** Writes in the composer and sends with Enter. */
export async function sendFromComposer(page: Page, text: string): Promise<void> {
  await composer(page).click()
  await page.keyboard.type(text)
  await page.keyboard.press('Enter')
}

/** One of a row's tools, which show while the pointer is over it. */
export async function rowTool(row: Locator, name: string): Promise<Locator> {
  await row.hover()
  const tool = row.getByRole('button', { name, exact: true })
  await tool.waitFor()
  return tool
}

/** Pastes a file into the composer, as the clipboard of the system would. */
export async function pasteFile(
  page: Page,
  name: string,
  type: string,
  bytes: Uint8Array,
): Promise<void> {
  await composer(page).evaluate(
    (box, [name, type, data]) => {
      const transfer = new DataTransfer()
      transfer.items.add(new File([new Uint8Array(data)], name, { type }))
      box.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }),
      )
    },
    [name, type, Array.from(bytes)] as const,
  )
}

export async function chatScreenshot(page: Page, name: string): Promise<void> {
  await mkdir(CHAT_ARTIFACTS, { recursive: true })
  await page.screenshot({ path: `${CHAT_ARTIFACTS}/${name}.png` })
}

/** A fresh account with a display name of its own. */
export async function person(prefix: string, displayname: string): Promise<RegisteredUser> {
  const user = await registerUser({ prefix })
  await api(user, 'PUT', `/profile/${encodeURIComponent(user.userId)}/displayname`, {
    displayname,
  })
  return user
}

/** Signs the person in on a fresh profile, on the desktop layout, up to the main screen. */
export async function signedIn(profile: Profile, user: RegisteredUser): Promise<Page> {
  await useSkin(profile, 'classic')
  const page = await profile.open('/login?debug=1')
  await page.setViewportSize(DESKTOP)
  await signInToMain(page, user)
  return page
}

/**
 * Starts a direct conversation with someone; gives its room id once it is
 * open on the screen (its composer waits until they accept).
 */
export async function startDirectMessage(page: Page, userId: string): Promise<string> {
  const roomId = await page.evaluate(async (id) => {
    const handle = window as unknown as {
      __velmo: { chat: { startDM(id: string): Promise<string> } }
    }
    return handle.__velmo.chat.startDM(id)
  }, userId)
  await messageList(page).waitFor({ timeout: 30_000 })
  return roomId
}

/** Accepts the invitation from the named person in the sidebar's invites. */
export async function acceptInviteFrom(page: Page, name: string): Promise<void> {
  const invite = page
    .getByRole('region', { name: 'Invites' })
    .locator('[data-invite-id]')
    .filter({ hasText: name })
  await invite.getByRole('button', { name: 'Accept' }).click({ timeout: 30_000 })
  await page.getByRole('textbox', { name: `Message ${name}` }).waitFor({ timeout: 30_000 })
}

/** Timeline events of a sender in a room, as the server holds them (newest first). */
export async function eventsFrom(
  reader: RegisteredUser,
  roomId: string,
  sender: string,
  type: string,
): Promise<string[]> {
  const res = await api<{ chunk: { event_id: string; sender: string; type: string }[] }>(
    reader,
    'GET',
    `/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=100`,
  )
  return res.chunk.filter((e) => e.sender === sender && e.type === type).map((e) => e.event_id)
}
