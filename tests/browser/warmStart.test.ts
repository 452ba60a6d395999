// A start of the app for an account that has been here before: the
// conversations from last time show at once, marked as updating, and nothing
// can be written until the client has caught up. Saved lists that cannot be
// trusted are passed over quietly.
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page, Route } from 'playwright-core'
import { mainScreenReady, profilesPerTest } from '../support/browser'
import { composer, messageList, sendFromComposer } from '../support/conversation'
import { createRoom, waitFor } from '../support/matrix'
import { DESKTOP, PHONE, photographFailure, screenshot, signInToMain } from '../support/mainScreen'
import { registerUser, waitForSynapse } from '../support/synapse'

const newProfile = profilesPerTest()
beforeAll(() => waitForSynapse())

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Conversations' })
const row = (page: Page, name: string) => sidebar(page).getByRole('button', { name })
const UPDATING = 'Updating conversations…'
const CATCHING_UP = 'Catching up with your server — you can write here in a moment.'

interface RecordAt {
  /** The database's name, or the start of it (the first such database). */
  db: string
  prefix?: boolean
  store: string
  /** Null for a store that takes its key from the record (read: its first record). */
  key: string | null
}

/**
 * One record of a database of the page's origin: read (undefined when there
 * is no such database, store or record), or written when `value` is given.
 */
function pageRecord(page: Page, at: RecordAt, value?: unknown): Promise<unknown> {
  return page.evaluate(
    async ({ at, value, write }) => {
      const name = at.prefix
        ? (await indexedDB.databases()).find((d) => d.name?.startsWith(at.db))?.name
        : at.db
      if (!name) return undefined
      return new Promise<unknown>((resolve, reject) => {
        const open = indexedDB.open(name)
        open.onerror = () => resolve(undefined)
        open.onsuccess = () => {
          const db = open.result
          if (!db.objectStoreNames.contains(at.store)) {
            db.close()
            return resolve(undefined)
          }
          const tx = db.transaction(at.store, write ? 'readwrite' : 'readonly')
          const store = tx.objectStore(at.store)
          const req = write
            ? at.key === null
              ? store.put(value)
              : store.put(value, at.key)
            : at.key === null
              ? store.getAll(null, 1)
              : store.get(at.key)
          tx.oncomplete = () => {
            db.close()
            const result: unknown = req.result
            resolve(write ? undefined : at.key === null ? (result as unknown[])[0] : result)
          }
          tx.onerror = () => {
            db.close()
            reject(tx.error)
          }
        }
      })
    },
    { at, value, write: value !== undefined },
  )
}

const listsOf = (userId: string): RecordAt => ({ db: 'velmo-lists', store: 'lists', key: userId })

/** The account's saved lists as stored in the page, or null. */
async function savedValue(page: Page, userId: string): Promise<string | null> {
  return ((await pageRecord(page, listsOf(userId))) as string | undefined) ?? null
}

/**
 * Holds back the encryption module until released: the client cannot start
 * without it, which keeps the app where a large account spends its first
 * seconds, before the saved sync is processed.
 */
async function holdClientStart(page: Page): Promise<() => Promise<void>> {
  const held: Route[] = []
  let holding = true
  await page.route('**/*.wasm', (route) => (holding ? held.push(route) : route.continue()))
  return async () => {
    holding = false
    for (const route of held.splice(0)) await route.continue()
  }
}

describe('a start from the last session’s conversations', () => {
  it('shows them at once as updating, and lets nobody write until caught up', async () => {
    const me = await registerUser({ prefix: 'warm' })
    await createRoom(me, { name: 'Alpha plans', preset: 'private_chat' })
    await createRoom(me, { name: 'Beta notes', preset: 'private_chat' })
    const page = await (await newProfile()).open('/login?debug=1')
    await page.setViewportSize(DESKTOP)
    await photographFailure(page, 'warm-start', async () => {
      await signInToMain(page, me)
      await row(page, 'Alpha plans').waitFor()
      // Kept once the lists have been quiet a moment.
      await waitFor(async () => (await savedValue(page, me.userId)) !== null, 10_000, 'saved')
      expect(await savedValue(page, me.userId)).not.toContain('access')
      // Made while the app was closed: only the server knows it.
      await createRoom(me, { name: 'Gamma news', preset: 'private_chat' })

      const release = await holdClientStart(page)
      await page.goto(new URL('/?debug=1', page.url()).href)
      await row(page, 'Alpha plans').waitFor()
      await page.getByRole('status').filter({ hasText: UPDATING }).waitFor()
      await expect(row(page, 'Gamma news').count()).resolves.toBe(0)
      await row(page, 'Alpha plans').click()
      await page.getByText(CATCHING_UP).waitFor()
      await expect(composer(page).count()).resolves.toBe(0)
      await screenshot(page, 'warm-start-updating-desktop')
      await page.setViewportSize(PHONE)
      await page.getByRole('button', { name: 'Back to conversations' }).click()
      await page.getByText(UPDATING).waitFor()
      await screenshot(page, 'warm-start-updating-phone')
      await page.setViewportSize(DESKTOP)

      await release()
      await row(page, 'Gamma news').waitFor({ timeout: 30_000 })
      await page.getByText(UPDATING).waitFor({ state: 'detached' })
      // The conversation opened from the saved list is now the client's own.
      await composer(page).waitFor()
      await sendFromComposer(page, 'Caught up')
      await messageList(page).getByText('Caught up').waitFor()
      await expect(page.getByText(CATCHING_UP).count()).resolves.toBe(0)
    })
  }, 120_000)

  it.each([
    ['damaged', '{"format":1,"rooms":[{"id":'],
    ['from an older version', JSON.stringify({ format: 0, userId: '', rooms: [], spaces: [] })],
    ['of another account', null],
  ])(
    'passes over saved lists that are %s',
    async (_name, value) => {
      const me = await registerUser({ prefix: 'cold' })
      await createRoom(me, { name: 'Only room', preset: 'private_chat' })
      const page = await (await newProfile()).open('/login?debug=1')
      await page.setViewportSize(DESKTOP)
      await photographFailure(page, 'warm-start-bad-list', async () => {
        await signInToMain(page, me)
        await row(page, 'Only room').waitFor()
        await waitFor(async () => (await savedValue(page, me.userId)) !== null, 10_000, 'saved')
        const stored = await savedValue(page, me.userId)
        const other = stored!.replace(me.userId, '@someone:else').replace('Only room', 'Not mine')
        await pageRecord(page, listsOf(me.userId), value ?? other)

        await page.goto(new URL('/?debug=1', page.url()).href)
        await mainScreenReady(page)
        await row(page, 'Only room').waitFor()
        await expect(row(page, 'Not mine').count()).resolves.toBe(0)
        await expect(page.getByRole('alertdialog').count()).resolves.toBe(0)
        // The next save replaces what could not be used.
        await waitFor(
          async () =>
            (await savedValue(page, me.userId))?.includes('"format":1') === true &&
            (await savedValue(page, me.userId))?.includes(me.userId) === true &&
            !(await savedValue(page, me.userId))?.includes('Not mine'),
          10_000,
          'saved again',
        )
      })
    },
    90_000,
  )

  it('starts from the server when the saved sync state is damaged', async () => {
    const me = await registerUser({ prefix: 'resync' })
    await createRoom(me, { name: 'Kept room', preset: 'private_chat' })
    const page = await (await newProfile()).open('/login?debug=1')
    await page.setViewportSize(DESKTOP)
    await photographFailure(page, 'warm-start-bad-sync', async () => {
      await signInToMain(page, me)
      await row(page, 'Kept room').waitFor()
      await createRoom(me, { name: 'Later room', preset: 'private_chat' })
      await row(page, 'Later room').waitFor()
      // Let the sync store write what it has, then damage it.
      await page.waitForTimeout(1500)
      const syncState: RecordAt = {
        db: `matrix-js-sdk:velmo-sync:${me.userId}|`,
        prefix: true,
        store: 'sync',
        key: null,
      }
      await pageRecord(page, syncState, { clobber: '-', nextBatch: 's_old', roomsData: 'garbage' })
      // Made while the app was closed: only the server can show it.
      await createRoom(me, { name: 'Newest room', preset: 'private_chat' })
      await page.goto(new URL('/?debug=1', page.url()).href)
      await mainScreenReady(page)
      await row(page, 'Kept room').waitFor()
      await row(page, 'Later room').waitFor()
      // Caught up with the server, not left on what was saved.
      await row(page, 'Newest room').waitFor({ timeout: 30_000 })
      await expect(page.getByRole('alertdialog').count()).resolves.toBe(0)
      // Replaced once the first sync is in, not minutes later: a restart
      // meanwhile would meet the damage again.
      await waitFor(
        async () => {
          const saved = (await pageRecord(page, syncState)) as {
            nextBatch?: string
            roomsData?: unknown
          }
          return saved?.nextBatch !== 's_old' && typeof saved?.roomsData === 'object'
        },
        15_000,
        'the sync state replaced',
      )
    })
  }, 90_000)
})
