// Arranging an account the way a person would find it after a while of use,
// and bringing it up in a browser profile at a given size and skin.
import { mkdir } from 'node:fs/promises'
import type { Page } from 'playwright-core'
import { api, createRoom } from './matrix'
import { mainScreenReady, signInThroughForm, type Profile } from './browser'
import type { RegisteredUser } from './synapse'

export const DESKTOP = { width: 1280, height: 800 }
export const PHONE = { width: 390, height: 844 }
export const ARTIFACTS = 'build/artifacts/main-screen'

export interface SeededAccount {
  rooms: Record<string, string>
  spaceId: string
  dmRoomId: string
}

/** A space with a conversation in it, a conversation outside it, a DM and a pending invite. */
export async function seedAccount(
  me: RegisteredUser,
  other: RegisteredUser,
): Promise<SeededAccount> {
  const rooms: Record<string, string> = {}
  rooms['Design review'] = await createRoom(me, { name: 'Design review', preset: 'private_chat' })
  const spaceId = await createRoom(me, {
    name: 'Engineering',
    preset: 'private_chat',
    creation_content: { type: 'm.space' },
  })
  rooms.Backend = await createRoom(me, { name: 'Backend', preset: 'private_chat' })
  await api(
    me,
    'PUT',
    `/rooms/${encodeURIComponent(spaceId)}/state/m.space.child/${encodeURIComponent(rooms.Backend)}`,
    {
      via: ['localhost'],
    },
  )
  const dmRoomId = await createRoom(other, {
    is_direct: true,
    invite: [me.userId],
    preset: 'trusted_private_chat',
  })
  await api(me, 'POST', `/join/${encodeURIComponent(dmRoomId)}`, {})
  await api(me, 'PUT', `/user/${encodeURIComponent(me.userId)}/account_data/m.direct`, {
    [other.userId]: [dmRoomId],
  })
  rooms['Launch plans'] = await createRoom(other, {
    name: 'Launch plans',
    preset: 'private_chat',
    invite: [me.userId],
  })
  return { rooms, spaceId, dmRoomId }
}

/** Many plain conversations, for screens that must hold a crowded list. */
export async function seedCrowd(me: RegisteredUser, count: number): Promise<void> {
  for (let i = 0; i < count; i++)
    await createRoom(me, {
      name: `Crowd ${String(i + 1).padStart(2, '0')}`,
      preset: 'private_chat',
    })
}

/** Stores a skin before the app starts, as choosing it in the settings would. */
export async function useSkin(profile: Profile, skin: string): Promise<void> {
  await profile.context.addInitScript((s) => {
    // Blank pages have no storage of their own.
    if (location.protocol.startsWith('http')) localStorage.setItem('velmo_skin', s)
  }, skin)
}

/**
 * Signs in through the form; the first sign-in of an account sets up its
 * encryption and shows the recovery code once, which is saved to continue.
 * Gives that code, when there was one.
 */
export async function signInToMain(
  page: Page,
  user: RegisteredUser,
  { firstTime = true } = {},
): Promise<string | null> {
  await signInThroughForm(page, user.username, user.password)
  let recoveryCode: string | null = null
  if (firstTime) {
    const code = page.getByTestId('recovery-code')
    await code.waitFor({ timeout: 60_000 })
    recoveryCode = await code.textContent()
    await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download as a file' }).click(),
    ])
    await page.getByRole('button', { name: "I've saved it" }).click()
    await code.waitFor({ state: 'detached' })
  }
  await mainScreenReady(page)
  return recoveryCode
}

export async function screenshot(page: Page, name: string): Promise<void> {
  await mkdir(ARTIFACTS, { recursive: true })
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png` })
}

/** Runs the steps of a screen test, photographing the screen where one fails. */
export async function photographFailure(page: Page, name: string, steps: () => Promise<void>) {
  try {
    await steps()
  } catch (err) {
    await screenshot(page, `${name}-failure`).catch(() => undefined)
    throw err
  }
}
