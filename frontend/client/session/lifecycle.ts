import {
  createClient,
  IndexedDBStore,
  MemoryStore,
  PendingEventOrdering,
  type MatrixClient,
  type Room,
} from 'matrix-js-sdk'
import {
  type ClientEventHandlers,
  clientEvents,
  internalEvents,
  listenToClient,
  presenceStatus,
  type Removal,
  state,
  resetPerStartCaches,
  type SessionRecord,
  deleteDatabase,
} from '../core'
import { makeTokenRefresher } from './tokenRefresh'
import { wireClientEvents, type EventWiring } from './events'
import { startPresenceTracker } from './presenceTracker'
import { sweepOwnCallMemberships } from '../rtc'
import { startGames } from '../games'
import { directRoomIds, isDirectRoom, trackRoomChanges } from '../rooms'
import {
  CRYPTO_OWNER_KEY,
  cryptoStoreKey,
  DEFAULT_CRYPTO_PREFIX,
  deleteCryptoDatabases,
  syncDatabaseName,
} from '../security'
import { whoami } from './auth'
import { scheduleUnreadRepair } from './unreadRepair'

const CRYPTO_RESET_KEY = 'velmo.cryptoStoreReset'
export const INITIAL_SYNC_LIMIT = 30

let wiring: EventWiring | null = null
let stopPresence: (() => void) | null = null
// What the running start added to the event emitters: the handlers its caller
// passed and the listeners of the service's own modules.
const startListeners: Removal[] = []

function local(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

function session(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage
  } catch {
    return null
  }
}

/** Unhooks everything the running start attached, leaving the client itself running. */
function detach(): void {
  wiring?.dispose()
  wiring = null
  for (const remove of startListeners.splice(0)) remove()
  // Its listeners all belong to the start that is ending.
  internalEvents.clear()
  stopPresence?.()
  stopPresence = null
}

function teardown(): void {
  detach()
  const client = state.client
  state.client = null
  state.live = false
  if (client) {
    client.removeAllListeners()
    client.stopClient()
  }
}

async function recoverDeviceId(s: SessionRecord): Promise<string | undefined> {
  try {
    const body = await whoami(s.homeserver, s.accessToken)
    if (typeof body.device_id === 'string') {
      console.info('[chat] session was missing deviceId; recovered', body.device_id)
      return body.device_id
    }
  } catch {
    // reported below
  }
  console.warn('[chat] could not recover deviceId; encryption will be unavailable')
  return undefined
}

type BuildClient = (store: IndexedDBStore | MemoryStore) => MatrixClient

/**
 * Creates the client on the IndexedDB sync store, so a restart resumes from
 * where the last sync ended, and starts opening that store. `opened` says
 * whether it could be opened; without IndexedDB the caller runs on memory
 * and the next start syncs from scratch.
 */
function createClientWithStore(
  userId: string,
  deviceId: string | undefined,
  build: BuildClient,
): { client: MatrixClient; opened: Promise<boolean> } {
  const unavailable = (err: unknown) => {
    console.warn(
      '[chat] IndexedDB sync store unavailable; using in-memory store',
      (err as Error)?.message,
    )
    return false
  }
  try {
    const store = new IndexedDBStore({
      indexedDB: globalThis.indexedDB,
      localStorage: local() ?? undefined,
      dbName: syncDatabaseName(userId, deviceId),
    })
    // The store must belong to its client before it starts up.
    const client = build(store)
    return { client, opened: store.startup().then(() => true, unavailable) }
  } catch (err) {
    return { client: build(memoryStore()), opened: Promise.resolve(unavailable(err)) }
  }
}

const memoryStore = () => new MemoryStore({ localStorage: local() ?? undefined })

/** The default-prefix crypto store holds one account's keys; a new owner clears it first. */
async function claimDefaultCryptoStore(
  userId: string,
  deviceId: string | undefined,
): Promise<void> {
  const owner = `${userId}|${deviceId ?? ''}`
  const previous = local()?.getItem(CRYPTO_OWNER_KEY)
  if (!previous || previous === owner) return
  console.info('[chat] crypto store belongs to a previous account/device; clearing before init')
  await deleteCryptoDatabases(DEFAULT_CRYPTO_PREFIX)
  await deleteDatabase(`matrix-js-sdk:velmo-sync:${previous}`)
}

type CryptoOutcome = 'ready' | 'unavailable' | 'reloading'

async function initCrypto(
  client: MatrixClient,
  s: SessionRecord,
  deviceId: string | undefined,
): Promise<CryptoOutcome> {
  if (!deviceId) return 'unavailable'
  const prefix = s.cryptoPrefix ?? DEFAULT_CRYPTO_PREFIX
  const attempt = async () =>
    client.initRustCrypto({
      useIndexedDB: true,
      cryptoDatabasePrefix: s.cryptoPrefix,
      storageKey: await cryptoStoreKey(prefix),
    })
  try {
    await attempt()
    return 'ready'
  } catch (err) {
    const message = String((err as Error)?.message ?? err)
    // A store that belongs to another device, or that can no longer be opened
    // (its key was lost with the site's other data), holds nothing usable:
    // replace it rather than run without encryption for good.
    if (
      !/account in the store|doesn't match the account|failed to be decrypted|unpickl/i.test(
        message,
      )
    ) {
      console.error('Failed to initialize encryption:', message)
      return 'unavailable'
    }
  }
  console.warn('[chat] crypto store belongs to a previous device; wiping and retrying')
  await deleteCryptoDatabases(prefix)
  try {
    await attempt()
    return 'ready'
  } catch (err) {
    const store = session()
    if (store && !store.getItem(CRYPTO_RESET_KEY)) {
      store.setItem(CRYPTO_RESET_KEY, '1')
      window.location.reload()
      return 'reloading'
    }
    console.error('Failed to initialize encryption after store reset:', (err as Error)?.message)
    return 'unavailable'
  }
}

/**
 * Named points on the page's timeline ("velmo:store-ready" and so on), so the
 * steps of a start can be measured in the running app and in its profiles.
 */
function startupMark(step: string): void {
  globalThis.performance?.mark?.(`velmo:${step}`)
}

function afterPrepared(
  generation: number,
  client: MatrixClient,
  deviceId: string | undefined,
): void {
  startupMark('prepared')
  // Each timer belongs to the start that scheduled it: after a switch of
  // account it must not sweep, clear or surface anything on the new client.
  const later = (delayMs: number, run: () => void | Promise<unknown>) =>
    setTimeout(() => {
      if (state.generation !== generation || state.client !== client) return
      Promise.resolve()
        .then(run)
        .catch(() => undefined)
    }, delayMs)

  if (deviceId) later(4000, () => sweepOwnCallMemberships(client, deviceId))
  // Removed with the start's other listeners: a stop or a switch aborts it.
  startListeners.push(
    scheduleUnreadRepair(client, () => {
      if (state.generation === generation) clientEvents.emit('roomsChanged')
    }),
  )
  wiring?.attachAllThreads()
  internalEvents.emit('prepared')
  clientEvents.emit('roomsChanged')
}

/**
 * Starts the one Matrix client for a session: stores, encryption, event
 * wiring and the sync loop. Resolves once syncing has started, not once it is
 * prepared. Replaces any running client. `handlers` listen to the client's
 * events until it stops (the chat store adds its own listeners instead).
 */
export async function startChat(
  s: SessionRecord,
  handlers: ClientEventHandlers = {},
): Promise<void> {
  startupMark('start-chat')
  teardown()
  const generation = ++state.generation
  startListeners.push(listenToClient(handlers))
  state.session = s
  state.secretStorageKey = null
  resetPerStartCaches()
  const stale = () => state.generation !== generation

  const deviceId = s.deviceId ?? (await recoverDeviceId(s))
  if (stale()) return
  const build: BuildClient = (store) =>
    createClient({
      baseUrl: s.homeserver,
      accessToken: s.accessToken,
      refreshToken: s.refreshToken,
      tokenRefreshFunction: makeTokenRefresher({
        homeserver: s.homeserver,
        onRefreshed: (access, refresh) => {
          if (state.generation === generation) clientEvents.emit('tokensRefreshed', access, refresh)
        },
      }),
      userId: s.userId,
      deviceId,
      store,
      timelineSupport: true,
      useAuthorizationHeader: true,
      cryptoCallbacks: {
        getSecretStorageKey: async ({ keys }) => {
          const held = state.secretStorageKey
          const keyId = Object.keys(keys)[0]
          if (!held || !keyId || state.generation !== generation) return null
          return [keyId, new Uint8Array(held.key)]
        },
      },
    })
  const created = createClientWithStore(s.userId, deviceId, build)
  let client = created.client
  // The sync store and the crypto engine open side by side: both mostly wait
  // on IndexedDB and neither needs the other, and on a warm start this is a
  // good part of the time before the room list can show.
  const startCrypto = async (c: MatrixClient): Promise<CryptoOutcome | 'stale'> => {
    if (!s.cryptoPrefix) await claimDefaultCryptoStore(s.userId, deviceId)
    if (stale()) return 'stale'
    return initCrypto(c, s, deviceId)
  }
  let cryptoStarted = startCrypto(client)
  if (!(await created.opened)) {
    // The engine belongs to the client it was started on: start over on a
    // client with a memory store (stopping the first one closes its engine).
    const first = await cryptoStarted
    client.stopClient()
    if (first === 'reloading') return
    client = build(memoryStore())
    cryptoStarted = stale() ? Promise.resolve('stale') : initCrypto(client, s, deviceId)
  }
  if (stale()) {
    // Let the engine finish opening before stopping, so its databases are
    // closed for whatever the next start does with them.
    await cryptoStarted
    return client.stopClient()
  }
  state.client = client
  startupMark('store-ready')

  const crypto = await cryptoStarted
  if (crypto === 'reloading' || crypto === 'stale' || stale()) return client.stopClient()
  startupMark('crypto-ready')
  if (crypto === 'ready') {
    session()?.removeItem(CRYPTO_RESET_KEY)
    if (!s.cryptoPrefix) local()?.setItem(CRYPTO_OWNER_KEY, `${s.userId}|${deviceId ?? ''}`)
    // Room keys backed up from other devices, without waiting and quietly:
    // a device without access to the backup simply has nothing to restore.
    const engine = client.getCrypto()
    void engine
      ?.checkKeyBackupAndEnable()
      .then(() => engine.loadSessionBackupPrivateKeyFromSecretStorage())
      .then(() => engine.restoreKeyBackup())
      .catch(() => undefined)
  }

  // The service's own modules listen from here on, before the first event.
  startListeners.push(startGames())
  startListeners.push(trackRoomChanges(client))
  wiring = wireClientEvents(
    client,
    generation,
    (room: Room) => isDirectRoom(room, directRoomIds(client)),
    () => afterPrepared(generation, client, deviceId),
  )

  await client.startClient({
    initialSyncLimit: INITIAL_SYNC_LIMIT,
    // Own sends stay at the end of the timeline until the server has them, and
    // a failed one survives a timeline reset so it can still be retried.
    pendingEventOrdering: PendingEventOrdering.Detached,
    threadSupport: true,
    lazyLoadMembers: false,
  })
  if (stale()) return
  client.setPresence({ presence: 'online' }).catch(() => undefined)
  stopPresence = startPresenceTracker(client, { statusMessage: () => presenceStatus.message() })
}

/** Stops and forgets the client. The stores stay for the next start. */
export function stopChat(): void {
  teardown()
  state.generation++
  state.session = null
  state.secretStorageKey = null
}

/**
 * Signs this device out on its homeserver and drops the client; never raises.
 * Nothing of the ending start hears the client any more, so the server's
 * refusal of the old token afterwards is not taken for an expired session.
 */
export async function logoutDevice(): Promise<void> {
  const client = state.client
  if (!client) return
  const generation = state.generation
  detach()
  try {
    // Stops syncing before the request, so no sync races the token's end.
    await client.logout(true)
  } catch {
    client.stopClient()
  }
  // A caller that stopped waiting may have moved on to another start.
  if (state.generation === generation && state.client === client) stopChat()
}
