import { createClient, PendingEventOrdering, type MatrixClient, type Room } from 'matrix-js-sdk'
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
  listDatabases,
} from '../core'
import { makeTokenRefresher } from './tokenRefresh'
import { wireClientEvents, type EventWiring } from './events'
import { startPresenceTracker } from './presenceTracker'
import { skipEagerRtcSessions, sweepOwnCallMemberships } from '../rtc'
import { startGames } from '../games'
import { directRoomIds, isDirectRoom, listsOfFirstSync, trackRoomChanges } from '../rooms'
import { type EarlySync, firstSyncFetch, requestEarlySync } from './firstSync'
import {
  CRYPTO_OWNER_KEY,
  cryptoStoreKey,
  DEFAULT_CRYPTO_PREFIX,
  deleteCryptoDatabases,
  syncDatabaseName,
} from '../security'
import { whoami } from './auth'
import { scheduleUnreadRepair } from './unreadRepair'
import { watchRefusedSyncPosition } from './refusedPosition'
import {
  closeSyncStore,
  makeSyncStore,
  SYNC_STORE_KINDS,
  SYNC_STORE_NAMES,
  type SyncStore,
  type SyncStoreKind,
} from './syncStore'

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

// The first full sync a sign-in asked for ahead of the SDK, until a stop.
let earlySync: EarlySync | null = null

/**
 * Whether this device has never synced here: its sync database does not
 * exist yet. Where databases cannot be listed, it is taken to have synced.
 */
async function neverSynced(userId: string, deviceId: string): Promise<boolean> {
  const names = await listDatabases()
  return names !== null && !names.includes(`matrix-js-sdk:${syncDatabaseName(userId, deviceId)}`)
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
  earlySync?.abort()
  earlySync = null
  const client = state.client
  state.client = null
  state.live = false
  if (client) {
    client.removeAllListeners()
    client.stopClient()
    // Its thread or connection would otherwise outlive it, holding the copy
    // of the sync it keeps.
    closeSyncStore(client.store as SyncStore)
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

type BuildClient = (store: SyncStore) => MatrixClient

/** The sync stores to try for this start, best first, each made when its turn comes. */
function* syncStores(userId: string, deviceId: string | undefined) {
  const opts = { dbName: syncDatabaseName(userId, deviceId), localStorage: local() ?? undefined }
  for (const kind of SYNC_STORE_KINDS) {
    const opening = makeSyncStore(kind, opts)
    if (opening) yield opening
  }
}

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

async function claimThenInitCrypto(
  client: MatrixClient,
  s: SessionRecord,
  deviceId: string | undefined,
  stale: () => boolean,
): Promise<CryptoOutcome | 'stale'> {
  if (!s.cryptoPrefix) await claimDefaultCryptoStore(s.userId, deviceId)
  if (stale()) return 'stale'
  return initCrypto(client, s, deviceId)
}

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

function stopUnused(client: MatrixClient): void {
  client.stopClient()
  closeSyncStore(client.store as SyncStore)
}

/**
 * Builds the client on the best sync store that opens here. The crypto
 * engine opens alongside the store: both mostly wait on IndexedDB and
 * neither needs the other, and on a warm start this is a good part of the
 * time before the room list can show. Null when the start ended meanwhile.
 */
async function openClient(
  build: BuildClient,
  s: SessionRecord,
  deviceId: string | undefined,
  stale: () => boolean,
): Promise<{ client: MatrixClient; crypto: Promise<CryptoOutcome | 'stale'> } | null> {
  let failed: { kind: SyncStoreKind; reason: unknown } | null = null
  for (const opening of syncStores(s.userId, deviceId)) {
    if (failed) {
      const why = (failed.reason as Error)?.message ?? String(failed.reason)
      console.warn(
        `[chat] ${SYNC_STORE_NAMES[failed.kind]} unavailable (${why}); using ${SYNC_STORE_NAMES[opening.kind]}`,
      )
    }
    // The store must belong to its client before it opens.
    const client = build(opening.store)
    // Asked now, so that starting the sync loop later does not wait on the
    // server for it.
    void client.getVersions().catch(() => undefined)
    const storeFailure = opening.open().then(
      () => null,
      (reason: unknown) => ({ kind: opening.kind, reason }),
    )
    const crypto = failed
      ? initCrypto(client, s, deviceId)
      : claimThenInitCrypto(client, s, deviceId, stale)
    failed = await storeFailure
    if (!failed) return { client, crypto }
    // The engine belongs to the client it was started on: start over on a
    // client with the next kind of store (stopping this one closes its engine).
    const outcome = await crypto
    stopUnused(client)
    if (outcome === 'reloading' || stale()) return null
  }
  return null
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
  // A first start asks for its first sync now, while its stores and
  // encryption open, rather than after: the server takes longest over it.
  const early =
    deviceId && (await neverSynced(s.userId, deviceId))
      ? requestEarlySync(s.homeserver, s.accessToken, s.userId, INITIAL_SYNC_LIMIT)
      : null
  if (stale()) {
    early?.abort()
    return
  }
  earlySync = early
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
      // A sign-in lists the account from its first sync before the SDK has
      // processed it: on a large account that is seconds sooner.
      fetchFn: firstSyncFetch(
        (body) => {
          if (state.generation !== generation || state.live) return
          const lists = listsOfFirstSync(body, s.userId)
          if (lists) clientEvents.emit('firstSyncLists', lists)
        },
        { early },
      ),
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
  const opened = await openClient(build, s, deviceId, stale)
  if (!opened) return
  const { client, crypto: cryptoStarted } = opened
  if (stale()) {
    // Let the engine finish opening before stopping, so its databases are
    // closed for whatever the next start does with them.
    await cryptoStarted
    return stopUnused(client)
  }
  state.client = client
  startupMark('store-ready')

  const crypto = await cryptoStarted
  if (crypto === 'reloading' || crypto === 'stale' || stale()) return stopUnused(client)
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

  startListeners.push(
    watchRefusedSyncPosition(client, () => {
      syncAfresh(client, s, handlers, generation).catch((err: unknown) =>
        console.warn('[chat] could not start again from a full sync', (err as Error)?.message),
      )
    }),
  )

  skipEagerRtcSessions(client)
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

/**
 * The server refused the position this start resumed from: the saved sync is
 * dropped and the account started again as on its first sign-in, keeping its
 * keys. Only a start that had a saved position does this, so a server that
 * refuses every sync cannot make it start over and over.
 */
async function syncAfresh(
  client: MatrixClient,
  s: SessionRecord,
  handlers: ClientEventHandlers,
  generation: number,
): Promise<void> {
  const current = () => state.generation === generation && state.client === client
  const saved = await client.store.getSavedSyncToken().catch(() => null)
  if (!saved || !current()) return
  console.warn('[chat] the server refused the saved sync position; syncing from scratch')
  client.stopClient()
  await client.store.deleteAllData().catch(() => undefined)
  if (current()) await startChat(s, handlers)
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
