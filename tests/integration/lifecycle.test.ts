import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { CLIENT_EVENT_NAMES, clientEvents } from '@/client/core/clientEvents'
import { internalEvents } from '@/client/core/internalEvents'
import { CRYPTO_OWNER_KEY, cryptoDatabaseNames } from '@/client/security/cryptoStores'
import { registerUser, waitForSynapse } from '../support/synapse'
import { api, createRoom, sendText, waitFor } from '../support/matrix'
import { recorder, sessionOf } from '../support/chat'
import { failingWorker, inProcessWorker } from '@/client/session/testWorkers'

/** Gives the page workers made by `make`, and keeps each one made. */
function workersFrom(make: () => Worker) {
  const made: Worker[] = []
  vi.stubGlobal(
    'Worker',
    vi.fn(function () {
      const worker = make()
      made.push(worker)
      return worker
    }),
  )
  return made
}

/** Watches the sync requests the client makes. */
function watchSyncRequests() {
  const urls: string[] = []
  const real = globalThis.fetch
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
    if (url.includes('/_matrix/client/v3/sync')) urls.push(decodeURIComponent(url))
    return real(input, init)
  })
  // A start from the saved sync can be PREPARED before its first request
  // leaves: the saved copy is processed while the request is being made.
  const first = () => waitFor(() => urls[0], 20_000, 'the first sync request')
  return { urls, first, restore: () => spy.mockRestore() }
}

async function databaseNames(): Promise<string[]> {
  return (await indexedDB.databases()).map((d) => d.name ?? '')
}

beforeAll(() => waitForSynapse())
afterEach(() => {
  stopChat()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('client lifecycle', () => {
  it('reaches PREPARED, reports rooms and invites, and resumes from the saved sync token', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'alice' }),
      registerUser({ prefix: 'bob' }),
    ])
    const own = await createRoom(alice, { name: 'Before start' })
    await sendText(alice, own, 'hello')

    const watch = watchSyncRequests()
    const rec = recorder()
    await startChat(sessionOf(alice), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED')
    expect(getClient()?.getRoom(own)?.name).toBe('Before start')
    expect(watch.urls[0]).toContain('"limit":30')

    // Someone else invites us while we are live.
    const invited = await createRoom(bob, { name: 'Invite', invite: [alice.userId] })
    await waitFor(
      () => getClient()?.getRoom(invited)?.getMyMembership() === 'invite',
      20_000,
      'invite',
    )
    expect(rec.seen('onRoomsChanged')).toBe(true)
    const client = getClient()!
    await client.joinRoom(invited)
    await sendText(bob, invited, 'welcome')
    await waitFor(() => rec.seen('onTimeline', ([id]) => id === invited), 20_000, 'timeline')
    await waitFor(
      () => rec.seen('onNotify', ([r]) => (r as { body: string }).body === 'welcome'),
      20_000,
      'notify',
    )
    // Our own messages never notify.
    await client.sendTextMessage(invited, 'mine')
    await waitFor(() => rec.seen('onTimeline', ([id]) => id === invited))
    expect(
      rec.calls
        .filter((c) => c.name === 'onNotify')
        .map((c) => (c.args[0] as { body: string }).body),
    ).toEqual(['welcome'])

    stopChat()
    watch.urls.length = 0
    const again = recorder()
    await startChat(sessionOf(alice), again.cbs)
    await waitFor(() => again.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED again')
    expect(await watch.first()).toMatch(/since=/)
    expect(watch.urls[0]).not.toContain('"limit":30')
    // PREPARED comes from the saved sync, which the store writes at most every
    // few minutes: the join arrives with the first sync that resumes from it.
    await waitFor(
      () => getClient()?.getRoom(invited)?.getMyMembership() === 'join',
      20_000,
      'the join, from the resumed sync',
    )
    expect(watch.urls.every((url) => !url.includes('"limit":30'))).toBe(true)
    watch.restore()
  })

  it('keeps the saved sync on the store’s own thread, resumes from it, and lets the thread go on stop', async () => {
    const workers = workersFrom(inProcessWorker) as ReturnType<typeof inProcessWorker>[]
    const alice = await registerUser({ prefix: 'alice' })
    const room = await createRoom(alice, { name: 'Kept on a thread' })
    const watch = watchSyncRequests()
    const rec = recorder()
    await startChat(sessionOf(alice), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED')
    // The first sync is written to the store right after it is processed.
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'SYNCING'), 30_000, 'SYNCING')
    stopChat()
    expect(workers.map((w) => w.terminated)).toEqual([true])

    watch.urls.length = 0
    const again = recorder()
    await startChat(sessionOf(alice), again.cbs)
    await waitFor(() => again.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED again')
    expect(await watch.first()).toMatch(/since=/)
    expect(getClient()?.getRoom(room)?.name).toBe('Kept on a thread')
    expect(workers).toHaveLength(2)
    watch.restore()
  })

  it('keeps the sync store on the page’s thread, still encrypted, when its own thread cannot start', async () => {
    workersFrom(failingWorker)
    const alice = await registerUser({ prefix: 'alice' })
    const room = await createRoom(alice, { name: 'No thread' })
    const warn = vi.spyOn(console, 'warn')
    const rec = recorder()
    await startChat(sessionOf(alice), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED')
    expect(
      warn.mock.calls.some(([m]) =>
        String(m).includes('using IndexedDB sync store on the page’s thread'),
      ),
    ).toBe(true)
    expect(getClient()?.getRoom(room)?.name).toBe('No thread')
    expect(await getClient()!.getCrypto()!.getCrossSigningStatus()).toBeDefined()
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'SYNCING'), 30_000, 'SYNCING')

    stopChat()
    const watch = watchSyncRequests()
    const again = recorder()
    await startChat(sessionOf(alice), again.cbs)
    await waitFor(() => again.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED again')
    expect(await watch.first()).toMatch(/since=/)
    watch.restore()
  })

  it('hands a new start’s events to its own handlers only, and leaves no listener after a stop', async () => {
    const [a, b] = await Promise.all([
      registerUser({ prefix: 'firstacct' }),
      registerUser({ prefix: 'nextacct' }),
    ])
    const first = recorder()
    await startChat(sessionOf(a), first.cbs)
    await waitFor(() => first.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED')
    // The game referee listens for this start.
    expect(internalEvents.listenerCount('roomEvent')).toBe(1)

    const next = recorder()
    await startChat(sessionOf(b), next.cbs)
    await waitFor(() => next.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED again')
    const heardByFirst = first.calls.length
    const room = await createRoom(b, { name: 'Second account' })
    await sendText(b, room, 'only for the second')
    await waitFor(() => next.seen('onTimeline', ([id]) => id === room), 20_000, 'timeline')
    expect(first.calls).toHaveLength(heardByFirst)
    expect(clientEvents.listenerCount()).toBe(CLIENT_EVENT_NAMES.length)
    expect(internalEvents.listenerCount('roomEvent')).toBe(1)

    stopChat()
    expect([clientEvents.listenerCount(), internalEvents.listenerCount()]).toEqual([0, 0])
  })

  it('asks the server for its device when the stored session lost the id', async () => {
    const alice = await registerUser({ prefix: 'alice' })
    const { deviceId: _lost, ...session } = sessionOf(alice)
    const rec = recorder()
    await startChat(session, rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED')
    expect(getClient()?.getDeviceId()).toBe(alice.deviceId)
    expect(await getClient()?.getCrypto()?.getOwnDeviceKeys()).toBeDefined()
  })

  it('runs on a memory store, still encrypted, when the sync store cannot be opened', async () => {
    const alice = await registerUser({ prefix: 'alice' })
    const room = await createRoom(alice, { name: 'No store' })
    const realOpen = indexedDB.open.bind(indexedDB)
    vi.spyOn(indexedDB, 'open').mockImplementation((name, version) => {
      if (name.includes('velmo-sync')) throw new DOMException('refused', 'UnknownError')
      return realOpen(name, version)
    })
    const warn = vi.spyOn(console, 'warn')
    const rec = recorder()
    await startChat(sessionOf(alice), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000, 'PREPARED')
    expect(warn.mock.calls.some(([m]) => String(m).includes('using in-memory store'))).toBe(true)
    expect(getClient()?.getRoom(room)?.name).toBe('No store')
    // The engine was started again on the client that is actually running.
    expect(getClient()?.getCrypto()).toBeDefined()
    expect(await getClient()!.getCrypto()!.getCrossSigningStatus()).toBeDefined()
  })

  it('claims the default crypto store for one account and never for a prefixed one', async () => {
    const [a, b, c] = await Promise.all([
      registerUser({ prefix: 'ca' }),
      registerUser({ prefix: 'cb' }),
      registerUser({ prefix: 'cc' }),
    ])
    const [defaultStore] = cryptoDatabaseNames('matrix-js-sdk')
    const syncOfA = `matrix-js-sdk:velmo-sync:${a.userId}|${a.deviceId}`

    let rec = recorder()
    await startChat(sessionOf(a), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000)
    expect(localStorage.getItem(CRYPTO_OWNER_KEY)).toBe(`${a.userId}|${a.deviceId}`)
    expect(await getClient()!.getCrypto()!.getOwnDeviceKeys()).toHaveProperty('ed25519')
    stopChat()
    expect(await databaseNames()).toEqual(expect.arrayContaining([defaultStore, syncOfA]))

    // B takes over the default prefix: A's crypto and sync stores go first.
    const deleted: string[] = []
    const realDelete = indexedDB.deleteDatabase.bind(indexedDB)
    vi.spyOn(indexedDB, 'deleteDatabase').mockImplementation((name) => {
      deleted.push(name)
      return realDelete(name)
    })
    rec = recorder()
    await startChat(sessionOf(b), rec.cbs)
    expect(deleted).toEqual(expect.arrayContaining([defaultStore, syncOfA]))
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000)
    expect(localStorage.getItem(CRYPTO_OWNER_KEY)).toBe(`${b.userId}|${b.deviceId}`)
    expect(await getClient()!.getCrypto()!.getOwnDeviceKeys()).toHaveProperty('curve25519')
    stopChat()

    // A second account with its own prefix leaves the owner record alone.
    const prefix = `velmo-crypto:${c.userId}:${c.deviceId}`
    rec = recorder()
    await startChat(sessionOf(c, prefix), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000)
    expect(localStorage.getItem(CRYPTO_OWNER_KEY)).toBe(`${b.userId}|${b.deviceId}`)
    expect(await databaseNames()).toEqual(
      expect.arrayContaining([cryptoDatabaseNames(prefix)[0], defaultStore]),
    )
  })

  it('raises onSessionExpired exactly once when the token is revoked elsewhere', async () => {
    const user = await registerUser({ prefix: 'revoked' })
    const rec = recorder()
    await startChat(sessionOf(user), rec.cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000)
    await api(user, 'POST', '/logout', {})
    await waitFor(() => rec.seen('onSessionExpired'), 40_000, 'session expiry')
    // More requests learn that the token is gone; none may raise it again.
    const client = getClient()!
    await Promise.allSettled([client.getProfileInfo(user.userId), client.getJoinedRooms()])
    expect(rec.calls.filter((c) => c.name === 'onSessionExpired')).toHaveLength(1)
  })

  it('never throws out of the event handlers on malformed events from another client', async () => {
    const [alice, mallory] = await Promise.all([
      registerUser({ prefix: 'victim' }),
      registerUser({ prefix: 'mallory' }),
    ])
    const room = await createRoom(mallory, { invite: [alice.userId] })
    const rec = recorder()
    // One listener breaks on what the malformed events bring: the guard must
    // catch it, say so, and keep delivering everything that follows.
    let breaking = true
    const cbs = new Proxy(rec.cbs, {
      get: (target, name, receiver) => {
        const real = Reflect.get(target, name, receiver) as (...args: unknown[]) => void
        if (name !== 'onTimeline') return real
        return (...args: unknown[]) => {
          real(...args)
          if (breaking) throw new Error('listener fault')
        }
      },
    })
    const warn = vi.spyOn(console, 'warn')
    await startChat(sessionOf(alice), cbs)
    await waitFor(() => rec.seen('onSync', ([s]) => s === 'PREPARED'), 30_000)
    await getClient()!.joinRoom(room)
    const bad: [string, unknown][] = [
      ['m.room.message', { msgtype: 'm.text', body: 'odd', 'm.mentions': 'everyone' }],
      ['m.room.message', { msgtype: 'm.text', body: 'x'.repeat(60_000), 'm.relates_to': 'thread' }],
      [
        'org.matrix.msc4075.call.notify',
        { application: 'm.call', call_id: 7, 'm.mentions': { user_ids: 'all' } },
      ],
      ['m.room.message', { 'm.relates_to': { rel_type: 'm.thread', event_id: 42 } }],
      ['m.room.message', { body: 'no type', 'm.mentions': { user_ids: [alice.userId, 5] } }],
      ['m.room.name', { name: ['not', 'text'] }],
      ['m.room.topic', { topic: { nested: 1 } }],
      ['io.velmo.game.move', { 'm.relates_to': 'nope', move: { x: [] } }],
      ['m.reaction', { 'm.relates_to': { rel_type: 'm.annotation', key: 5 } }],
    ]
    let accepted = 0
    for (const [i, [type, content]] of bad.entries()) {
      // The server refuses some shapes itself; whatever it lets through must not hurt us.
      const isState = type === 'm.room.name' || type === 'm.room.topic'
      const path = isState ? `/state/${type}/` : `/send/${type}/bad${i}`
      await api(mallory, 'PUT', `/rooms/${encodeURIComponent(room)}${path}`, content).then(
        () => accepted++,
        () => undefined,
      )
    }
    expect(accepted).toBeGreaterThanOrEqual(2)
    const lastBad = await sendText(mallory, room, 'the last odd one')
    await waitFor(() => getClient()!.getRoom(room)?.findEventById(lastBad), 20_000, 'odd events in')
    await waitFor(
      () => warn.mock.calls.some((c) => c.some((a) => String(a).includes('listener fault'))),
      10_000,
      'the fault was caught',
    )
    breaking = false
    const last = await sendText(mallory, room, 'still fine')
    await waitFor(() => getClient()!.getRoom(room)?.findEventById(last), 20_000, 'last message')
    await waitFor(() =>
      rec.seen('onNotify', ([r]) => (r as { body: string }).body === 'still fine'),
    )
    expect(rec.seen('onSessionExpired')).toBe(false)
  })
})
