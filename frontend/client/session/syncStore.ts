// Where the client keeps the last sync between starts, so that a restart
// resumes from it instead of syncing from scratch.
//
// Best is the IndexedDB store worked by a thread of its own: reading the
// saved sync, keeping the running copy that each sync is folded into and
// writing it back all happen there, off the page's thread. Where no such
// thread can start (a policy or an engine without module workers), the same
// store runs on the page's thread; without IndexedDB at all, the client runs
// on memory and the next start syncs from scratch.
import { IndexedDBStore, MemoryStore } from 'matrix-js-sdk'

export type SyncStore = IndexedDBStore | MemoryStore

/** Where the store does its work, best first. */
export type SyncStoreKind = 'worker' | 'page' | 'memory'
export const SYNC_STORE_KINDS: readonly SyncStoreKind[] = ['worker', 'page', 'memory']

export interface SyncStoreOptions {
  /** The database's name, without the SDK's "matrix-js-sdk:" prefix. */
  dbName: string
  localStorage?: Storage
  /** Starts the store's thread (tests give their own). */
  startWorker?: () => Worker
}

export interface OpeningStore {
  kind: SyncStoreKind
  store: SyncStore
  /**
   * Loads the saved sync; call once the store belongs to its client. Fails
   * when this kind cannot work here (the caller moves on to the next one).
   */
  open(): Promise<void>
}

const startStoreWorker = () =>
  new Worker(new URL('./syncStore.worker.ts', import.meta.url), { type: 'module' })

function workerStore(opts: SyncStoreOptions): OpeningStore {
  const start = opts.startWorker ?? startStoreWorker
  // A worker whose script cannot load answers nothing: its error ends the
  // wait for the store instead. Later errors are only told.
  let failed: (reason: Error) => void = () => undefined
  const failure = new Promise<never>((_, reject) => (failed = reject))
  failure.catch(() => undefined)
  const fail = (message: string) => {
    console.warn('[chat] sync store’s thread:', message)
    failed(new Error(message))
  }
  const store = new IndexedDBStore({
    indexedDB: globalThis.indexedDB,
    localStorage: opts.localStorage,
    dbName: opts.dbName,
    workerFactory: () => {
      const worker = start()
      worker.addEventListener('error', (event) => {
        event.preventDefault?.()
        fail(event.message || 'failed to start')
      })
      worker.addEventListener('messageerror', () => fail('sent what cannot be read'))
      return worker
    },
  })
  return {
    kind: 'worker',
    store,
    open: () =>
      Promise.race([
        Promise.resolve()
          .then(() => store.startup())
          .then(() => copyEarly(store)),
        failure,
      ]),
  }
}

/**
 * Has the saved sync copied over from the store's thread as soon as it is
 * loaded, while the crypto engine is still opening, rather than when the
 * client first asks for it once the engine is ready: that first ask gets
 * this copy.
 */
function copyEarly(store: IndexedDBStore): void {
  const early = store.getSavedSync()
  early.catch(() => undefined)
  const later = store.getSavedSync
  let asked = false
  store.getSavedSync = () => {
    if (asked) return later()
    asked = true
    return early
  }
}

function pageStore(opts: SyncStoreOptions): OpeningStore {
  const store = new IndexedDBStore({
    indexedDB: globalThis.indexedDB,
    localStorage: opts.localStorage,
    dbName: opts.dbName,
  })
  return {
    kind: 'page',
    store,
    open: () => Promise.resolve().then(() => store.startup()),
  }
}

function memoryStore(opts: SyncStoreOptions): OpeningStore {
  return {
    kind: 'memory',
    store: new MemoryStore({ localStorage: opts.localStorage }),
    open: () => Promise.resolve(),
  }
}

/** How the log names each kind. */
export const SYNC_STORE_NAMES: Record<SyncStoreKind, string> = {
  worker: 'IndexedDB sync store on its own thread',
  page: 'IndexedDB sync store on the page’s thread',
  memory: 'in-memory store',
}

/**
 * Makes the store of one kind, not yet opened; null when that kind cannot
 * even be made here (no IndexedDB, no workers).
 */
export function makeSyncStore(kind: SyncStoreKind, opts: SyncStoreOptions): OpeningStore | null {
  if (kind === 'memory') return memoryStore(opts)
  if (kind === 'worker' && !opts.startWorker && typeof Worker === 'undefined') return null
  try {
    return kind === 'worker' ? workerStore(opts) : pageStore(opts)
  } catch {
    // The SDK makes no IndexedDB store where there is no IndexedDB.
    return null
  }
}

/** Lets go of the store's thread or database connection; the saved data stays. */
export function closeSyncStore(store: SyncStore): void {
  if (store instanceof IndexedDBStore) void store.destroy().catch(() => undefined)
}
