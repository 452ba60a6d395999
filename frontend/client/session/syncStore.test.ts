import { afterEach, describe, expect, it, vi } from 'vitest'
import { createClient, IndexedDBStore, MemoryStore, type ISyncResponse } from 'matrix-js-sdk'
import { closeSyncStore, makeSyncStore, type SyncStoreOptions } from './syncStore'
import { failingWorker, inProcessWorker } from './testWorkers'

const opts = (over: Partial<SyncStoreOptions> = {}): SyncStoreOptions => ({
  dbName: `velmo-sync:@a:x|D${Math.random()}`,
  ...over,
})

// A store opens only once it belongs to a client, as in the app.
function own(store: IndexedDBStore | MemoryStore) {
  return createClient({ baseUrl: 'http://127.0.0.1:1', userId: '@a:x', store })
}

const SYNC: ISyncResponse = {
  next_batch: 's42',
  rooms: {
    join: {
      '!r:x': {
        timeline: { events: [], prev_batch: 'p1', limited: false },
        state: { events: [] },
        account_data: { events: [] },
        ephemeral: { events: [] },
        summary: { 'm.heroes': [] },
        unread_notifications: {},
      },
    },
    invite: {},
    leave: {},
    knock: {},
  },
  account_data: { events: [{ type: 'm.direct', content: {} }] },
}

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('the sync store on its own thread', () => {
  it('keeps the saved sync for the next start, copied over as it opens for the first ask', async () => {
    const shared = opts({ startWorker: inProcessWorker })
    const first = makeSyncStore('worker', shared)!
    own(first.store)
    await first.open()
    await (first.store as IndexedDBStore).setSyncData(SYNC)
    await first.store.save(true)
    closeSyncStore(first.store)

    const worker = inProcessWorker()
    const again = makeSyncStore('worker', { ...shared, startWorker: () => worker })!
    own(again.store)
    await again.open()
    const copies = () => worker.commands.filter((c) => c === 'getSavedSync').length
    expect(copies()).toBe(1)
    expect(await again.store.getSavedSyncToken()).toBe('s42')
    const saved = await again.store.getSavedSync()
    expect(Object.keys(saved?.roomsData.join ?? {})).toEqual(['!r:x'])
    expect(saved?.accountData.map((e) => e.type)).toEqual(['m.direct'])
    expect(copies()).toBe(1)
    // Later asks go to the store's thread as before.
    expect((await again.store.getSavedSync())?.nextBatch).toBe('s42')
    expect(copies()).toBe(2)
    closeSyncStore(again.store)
  })

  it('fails to open, rather than wait for ever, when its thread cannot start', async () => {
    const opening = makeSyncStore('worker', opts({ startWorker: failingWorker }))!
    own(opening.store)
    await expect(opening.open()).rejects.toThrow(/could not load/)
  })

  it('lets its thread go when closed', async () => {
    const workers: ReturnType<typeof inProcessWorker>[] = []
    const opening = makeSyncStore(
      'worker',
      opts({ startWorker: () => workers[workers.push(inProcessWorker()) - 1]! }),
    )!
    own(opening.store)
    await opening.open()
    closeSyncStore(opening.store)
    await vi.waitFor(() => expect(workers[0]!.terminated).toBe(true))
  })
})

describe('which stores can be made here', () => {
  it('makes no threaded store where the page has no workers', () => {
    vi.stubGlobal('Worker', undefined)
    expect(makeSyncStore('worker', opts())).toBeNull()
  })

  it('makes no IndexedDB store without IndexedDB, and always a memory one', () => {
    vi.stubGlobal('indexedDB', undefined)
    expect(makeSyncStore('worker', opts({ startWorker: inProcessWorker }))).toBeNull()
    expect(makeSyncStore('page', opts())).toBeNull()
    expect(makeSyncStore('memory', opts())?.store).toBeInstanceOf(MemoryStore)
  })
})
