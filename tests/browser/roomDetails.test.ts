import { mkdir } from 'node:fs/promises'
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { APP_URL, profilesPerTest, unnamedButtons, type Profile } from '../support/browser'
import { api, createRoom, stateOrNone, waitFor } from '../support/matrix'
import { DESKTOP, PHONE, photographFailure, signInToMain, useSkin } from '../support/mainScreen'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'

const ARTIFACTS = 'build/artifacts/details'
const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

async function shot(page: Page, name: string): Promise<void> {
  await mkdir(ARTIFACTS, { recursive: true })
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png`, animations: 'disabled' })
}

const panel = (page: Page) => page.getByTestId('room-details')
const row = (page: Page, userId: string) => panel(page).locator(`[data-user-id="${userId}"]`)

/** Signs a user in on a fresh profile at the given size. */
async function signedIn(
  user: RegisteredUser,
  size: typeof DESKTOP,
  theme = 'light',
): Promise<Page> {
  const profile: Profile = await newProfile()
  await useSkin(profile, 'classic')
  await profile.context.addInitScript((t) => {
    if (location.protocol.startsWith('http')) localStorage.setItem('velmo.theme', t)
  }, theme)
  await profile.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: APP_URL })
  const page = await profile.open('/login?debug=1')
  await page.setViewportSize(size)
  await signInToMain(page, user)
  return page
}

/** Opens a conversation, the way the sidebar (or the phone's list) does. */
async function openRoom(page: Page, roomId: string): Promise<void> {
  const entry = page.locator(`[data-room-id="${roomId}"]`).first()
  await entry.waitFor({ timeout: 30_000 })
  await entry.click()
  await page.getByTestId('message-list').waitFor()
}

/** The header's details button once it exists; until then the store's own toggle. */
async function openDetails(page: Page): Promise<void> {
  const button = page.getByRole('button', { name: 'Conversation details' })
  if (await button.count()) await button.first().click()
  else
    await page.evaluate(() => {
      const chat = window.__velmo?.chat as { detailsOpen: boolean; toggleDetails(): void }
      if (!chat.detailsOpen) chat.toggleDetails()
    })
  await panel(page).waitFor()
}

async function powerOf(viewer: RegisteredUser, roomId: string, userId: string) {
  const levels = await stateOrNone(viewer, roomId, 'm.room.power_levels', '')
  return (levels?.users as Record<string, number> | undefined)?.[userId] ?? 0
}

async function membership(viewer: RegisteredUser, roomId: string, userId: string) {
  const member = await stateOrNone(viewer, roomId, 'm.room.member', userId)
  return member?.membership
}

/** A group conversation made by `owner`, joined by `guest`, with readable display names. */
async function groupWith(owner: RegisteredUser, guest: RegisteredUser, name: string) {
  for (const [user, displayname] of [
    [owner, 'Ada Owner'],
    [guest, 'Bo Guest'],
  ] as const)
    await api(user, 'PUT', `/profile/${encodeURIComponent(user.userId)}/displayname`, {
      displayname,
    })
  const roomId = await createRoom(owner, {
    name,
    preset: 'private_chat',
    invite: [guest.userId],
  })
  await api(guest, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
  return roomId
}

/** A third person with a unique name, once the directory lists them to `searcher`. */
async function listedNewcomer(searcher: RegisteredUser) {
  const user = await registerUser({ prefix: 'cy' })
  const name = `Cyan ${user.username.slice(-8)}`
  await api(user, 'PUT', `/profile/${encodeURIComponent(user.userId)}/displayname`, {
    displayname: name,
  })
  // The directory is updated in the background.
  await waitFor(
    async () => {
      const found = await api<{ results: { user_id: string }[] }>(
        searcher,
        'POST',
        '/user_directory/search',
        { search_term: name },
      )
      return found.results.some((r) => r.user_id === user.userId)
    },
    30_000,
    'the directory to list the newcomer',
  )
  return { user, name }
}

describe('the conversation details panel', () => {
  it('lets the admin promote, rename, copy the link, invite and leave; the other member sees the new role', async () => {
    const ada = await registerUser({ prefix: 'ada' })
    const bo = await registerUser({ prefix: 'bo' })
    const { user: cy, name: cyName } = await listedNewcomer(ada)
    const roomId = await groupWith(ada, bo, 'Planning')

    const page = await signedIn(ada, DESKTOP)
    await photographFailure(page, 'details-desktop', async () => {
      await openRoom(page, roomId)
      await openDetails(page)
      const box = await panel(page).boundingBox()
      expect(box?.width).toBe(320)
      await panel(page).getByRole('heading', { name: '#Planning' }).waitFor()
      await panel(page).getByText('Members — 2').waitFor()
      await expect
        .poll(() => row(page, ada.userId).getByTestId('role-chip').textContent())
        .toBe('Admin')
      await row(page, bo.userId).getByText('Bo Guest').waitFor()
      // Nobody manages themselves or an equal.
      expect(
        await row(page, ada.userId).getByRole('button', { name: 'Manage member' }).count(),
      ).toBe(0)

      // The menu closes on Escape and leaves the panel open.
      const manage = row(page, bo.userId).getByRole('button', { name: 'Manage member' })
      await manage.click()
      const menu = page.getByRole('menu')
      expect(await menu.getByRole('menuitem').allTextContents()).toEqual([
        'Make admin',
        'Make moderator',
        'Remove from room',
        'Ban',
      ])
      await shot(page, 'desktop-member-menu')
      await page.keyboard.press('Escape')
      await menu.waitFor({ state: 'detached' })
      expect(await panel(page).isVisible()).toBe(true)

      await manage.click()
      await page.getByRole('menuitem', { name: 'Make moderator' }).click()
      await waitFor(async () => (await powerOf(ada, roomId, bo.userId)) === 50, 20_000, 'level 50')
      await expect
        .poll(() => row(page, bo.userId).getByTestId('role-chip').textContent(), {
          timeout: 20_000,
        })
        .toBe('Mod')

      // Renaming from the panel reaches the server.
      await panel(page).getByRole('heading', { name: '#Planning' }).hover()
      await panel(page).getByRole('button', { name: 'Rename' }).click()
      const field = panel(page).getByPlaceholder('Group name')
      await field.fill('Planning Q3')
      await field.press('Enter')
      await waitFor(
        async () => (await stateOrNone(ada, roomId, 'm.room.name', ''))?.name === 'Planning Q3',
        20_000,
        'the new name',
      )
      await panel(page).getByRole('heading', { name: '#Planning Q3' }).waitFor()

      // The link goes to the clipboard, and the button says so for a moment.
      await panel(page).getByRole('button', { name: 'Copy link' }).click()
      await panel(page).getByRole('button', { name: 'Link copied ✓' }).waitFor()
      const copied = await page.evaluate(() => navigator.clipboard.readText())
      expect(copied).toContain(encodeURIComponent(roomId))
      await panel(page).getByRole('button', { name: 'Copy link' }).waitFor({ timeout: 3000 })

      // Inviting someone found in the directory by name.
      await panel(page).getByRole('button', { name: '+ Add people' }).click()
      const search = panel(page).getByPlaceholder('Search people to invite…')
      await search.fill(cyName)
      const hit = panel(page)
        .getByTestId('add-people')
        .getByRole('listitem')
        .filter({ hasText: cyName })
      await hit.getByRole('button', { name: 'Invite' }).click()
      await expect.poll(() => hit.getByRole('button', { name: 'Invited' }).isDisabled()).toBe(true)
      await waitFor(
        async () => (await membership(ada, roomId, cy.userId)) === 'invite',
        20_000,
        'the invitation',
      )
      // Listed among the members as invited until they answer.
      await expect
        .poll(() => row(page, cy.userId).textContent(), { timeout: 20_000 })
        .toContain('Invited')
      expect(await unnamedButtons(page)).toEqual([])
      await shot(page, 'desktop-panel')
    })

    // The other member sees their new role in their own panel.
    const boPage = await signedIn(bo, DESKTOP, 'dark')
    await photographFailure(boPage, 'details-peer', async () => {
      await openRoom(boPage, roomId)
      await openDetails(boPage)
      await expect
        .poll(() => row(boPage, bo.userId).getByTestId('role-chip').textContent(), {
          timeout: 20_000,
        })
        .toBe('Mod')
      // A moderator does not manage the admin above them.
      expect(
        await row(boPage, ada.userId).getByRole('button', { name: 'Manage member' }).count(),
      ).toBe(0)
      await shot(boPage, 'desktop-peer')
    })

    // Leaving asks first, then closes the panel and the conversation.
    await photographFailure(page, 'details-leave', async () => {
      await panel(page).getByRole('button', { name: 'Leave conversation' }).click()
      const dialog = page.getByRole('dialog').filter({ hasText: 'Leave this conversation?' })
      await dialog.getByRole('button', { name: 'Leave' }).click()
      await panel(page).waitFor({ state: 'detached' })
      await waitFor(
        async () => (await membership(bo, roomId, ada.userId)) === 'leave',
        20_000,
        'the departure',
      )
    })
  }, 240_000)

  it('on a phone, shows a full-width panel and a member sheet that asks before making someone admin', async () => {
    const ada = await registerUser({ prefix: 'ada' })
    const bo = await registerUser({ prefix: 'bo' })
    const roomId = await groupWith(ada, bo, 'Field notes')

    const page = await signedIn(ada, PHONE)
    await photographFailure(page, 'details-phone', async () => {
      await openRoom(page, roomId)
      await openDetails(page)
      const box = await panel(page).boundingBox()
      expect(box?.width).toBe(PHONE.width)
      await panel(page).getByText('Members · 2').waitFor()
      await panel(page).getByText('2 members', { exact: true }).waitFor()
      await expect.poll(() => row(page, bo.userId).textContent()).toContain('›')
      expect(await unnamedButtons(page)).toEqual([])
      await shot(page, 'phone-panel')

      await row(page, bo.userId).getByRole('button').click()
      const sheet = page.getByRole('dialog', { name: 'Bo Guest' })
      expect((await sheet.getByRole('button').allTextContents()).map((t) => t.trim())).toEqual([
        'View profile',
        'Make admin',
        'Make moderator',
        'Remove from conversation',
        'Ban',
        'Cancel',
      ])
      await shot(page, 'phone-member-sheet')

      await sheet.getByRole('button', { name: 'Make admin' }).click()
      const ask = page.getByRole('dialog', { name: 'Make admin' })
      await ask.getByText(/^Make Bo Guest an admin\? They'll have full control/).waitFor()
      await shot(page, 'phone-admin-confirm')
      await ask.getByRole('button', { name: 'Make admin' }).click()
      await waitFor(
        async () => (await powerOf(ada, roomId, bo.userId)) === 100,
        20_000,
        'level 100',
      )
      await expect
        .poll(() => row(page, bo.userId).getByTestId('role-chip').textContent(), {
          timeout: 20_000,
        })
        .toBe('Admin')

      await panel(page).getByRole('button', { name: 'Close details' }).click()
      await panel(page).waitFor({ state: 'detached' })
    })
  }, 180_000)

  it('on a phone, turns a direct message into a new group with the people chosen', async () => {
    const ada = await registerUser({ prefix: 'ada' })
    const bo = await registerUser({ prefix: 'bo' })
    const dmId = await createRoom(ada, {
      is_direct: true,
      invite: [bo.userId],
      preset: 'trusted_private_chat',
    })
    await api(bo, 'POST', `/join/${encodeURIComponent(dmId)}`, {})
    await api(ada, 'PUT', `/user/${encodeURIComponent(ada.userId)}/account_data/m.direct`, {
      [bo.userId]: [dmId],
    })
    const { user: cy, name: cyName } = await listedNewcomer(ada)

    const page = await signedIn(ada, PHONE, 'dark')
    await photographFailure(page, 'details-dm-group', async () => {
      await openRoom(page, dmId)
      await openDetails(page)
      await panel(page).getByText('Direct message', { exact: true }).waitFor()
      await panel(page).getByRole('button', { name: 'Add people' }).click()
      const addPage = page.getByRole('dialog', { name: 'Add to conversation' })
      await addPage
        .getByText(
          'Adding people starts a new group conversation. This direct message stays private.',
        )
        .waitFor()
      await addPage.getByPlaceholder('Search people to add…').fill(cyName)
      await addPage.getByRole('checkbox', { name: `Add ${cyName}` }).click()
      await addPage.getByRole('button', { name: `Remove ${cyName}` }).waitFor()
      await addPage.getByPlaceholder('Group name (optional)').fill('Trio')
      await shot(page, 'phone-dm-add')
      await addPage.getByRole('button', { name: 'Start group with 3 people' }).click()
      await addPage.waitFor({ state: 'detached', timeout: 20_000 })

      // The new group holds the partner and the one chosen; the DM stays as it was.
      const groupId = await page.evaluate(
        () => (window.__velmo?.chat as { activeRoomId: string }).activeRoomId,
      )
      expect(groupId).not.toBe(dmId)
      expect((await stateOrNone(ada, groupId, 'm.room.name', ''))?.name).toBe('Trio')
      expect(await membership(ada, groupId, bo.userId)).toBe('invite')
      expect(await membership(ada, groupId, cy.userId)).toBe('invite')
      expect(await membership(ada, dmId, cy.userId)).toBeUndefined()
    })
  }, 180_000)
})
