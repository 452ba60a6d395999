// Games as room events: a challenge message, then actions that reference it.
// Nothing about a game's state is stored; every view folds the collected
// actions again. This module collects them (timeline plus a one-off history
// fetch), keeps the account-data index that finds games again after a
// restart, and answers shots at the user's own hidden battleship board.
import {
  EventStatus,
  EventType,
  type IEvent,
  type MatrixClient,
  type MatrixEvent,
  type Room,
} from 'matrix-js-sdk'
import { pendingAnswerFor, foldBattleship, validLayout, type SavedLayout } from '@/games/battleship'
import { foldGame, isRunning, myTurnIn } from '@/games/summary'
import {
  actionFromEnvelope,
  GAME_MOVE_TYPE,
  GAME_START_MSGTYPE,
  GAMES_INDEX_TYPE,
  isPlayer,
  parseGameStart,
  type ActiveGame,
  type GameAction,
  type GameKind,
  type GameStart,
} from '@/games/types'
import { readStored, storedKeys, writeStored } from '@/app/safeStorage'
import {
  clientEvents,
  getClient,
  internalEvents,
  isCurrentStart,
  onStartReset,
  type Removal,
  requireClient,
  sendRoomEvent,
  state,
} from '../core'
import { isGone, isUnsent, relatesTo } from '../timeline'

export const INDEX_LIMIT = 50
export const RELATIONS_PAGE = 100
export const AUTO_RESPOND_DEBOUNCE_MS = 250
export const RESUME_DELAY_MS = 6000
export const RECONCILE_DELAY_MS = 7000
const LAYOUT_KEY_PREFIX = 'velmo_game_'
/** An index write normally returns with its sync echo; a stuck one must not block the next. */
const INDEX_WRITE_PATIENCE_MS = 10_000

/** What a screen passes to `sendGameAction`: the kind and its fields. */
export type GameActionInput = { k: string } & Record<string, unknown>

interface IndexEntry {
  roomId: string
  startId: string
}

// ---- module state ----

// Survives restarts: actions are public room history and start ids are unique.
const actionCache = new Map<string, Map<string, GameAction>>()
// Start id → its room; `done` once the whole history has arrived, `stale`
// when the room's timeline had a gap while it was still arriving.
const loadedGames = new Map<string, { roomId: string; done: boolean; stale: boolean }>()
const discovered = new Map<string, { roomId: string; start: GameStart }>()
const respondTimers = new Map<string, ReturnType<typeof setTimeout>>()
// Keep concurrent referee runs (hook and resume) from answering or revealing twice.
const answeredShots = new Set<string>()
const revealedGames = new Set<string>()
let indexQueue: Promise<void> = Promise.resolve()

onStartReset(() => {
  loadedGames.clear()
  discovered.clear()
  answeredShots.clear()
  revealedGames.clear()
  for (const timer of respondTimers.values()) clearTimeout(timer)
  respondTimers.clear()
  indexQueue = Promise.resolve()
})

// ---- reading events ----

/** The action an event carries, or null (not a move, redacted, still on its way, no reference). */
export function parseGameAction(event: MatrixEvent): GameAction | null {
  if (event.getType() !== GAME_MOVE_TYPE || isGone(event)) return null
  if (event.status && event.status !== EventStatus.SENT) return null
  return actionFromEnvelope({
    id: event.getId(),
    sender: event.getSender(),
    ts: event.getTs(),
    content: event.getContent(),
    relatesTo: relatesTo(event),
  })
}

/**
 * The game an event opens. The original content counts, not an edit of it:
 * a challenger must not be able to change the opponent afterwards.
 */
function startOfEvent(event: MatrixEvent): GameStart | null {
  const id = event.getId()
  if (!id || isGone(event) || isUnsent(event as MatrixEvent | null)) return null
  return parseGameStart(id, event.getSender() ?? '', event.getOriginalContent())
}

function joinedRooms(client: MatrixClient): Room[] {
  return client.getRooms().filter((room) => room.getMyMembership() === 'join')
}

function timelineOf(room: Room): MatrixEvent[] {
  return room.getLiveTimeline().getEvents()
}

function localpart(userId: string): string {
  return userId.replace(/^@/, '').split(':')[0] ?? userId
}

function displayName(room: Room | null, userId: string): string | undefined {
  const raw = room?.getMember(userId)?.rawDisplayName
  return raw && raw !== userId ? raw : undefined
}

const nameIn = (room: Room | null, userId: string) => displayName(room, userId) ?? localpart(userId)

// ---- saved battleship boards ----

function layoutKey(userId: string, startId: string): string {
  return `${LAYOUT_KEY_PREFIX}${userId}_${startId}`
}

function toSavedLayout(stored: unknown): SavedLayout | null {
  const value = stored as Partial<SavedLayout> | null
  if (!value || !validLayout(value.layout) || typeof value.salt !== 'string') return null
  return {
    roomId: typeof value.roomId === 'string' ? value.roomId : '',
    layout: value.layout,
    salt: value.salt,
  }
}

/**
 * Keeps the user's board on this device. Throws when it cannot, so the board
 * screen never commits to a fleet that no device of the user could answer for.
 */
export function saveGameLayout(startId: string, value: SavedLayout): void {
  const userId = requireClient().getUserId()
  const saved = userId ? writeStored(layoutKey(userId, startId), value) : null
  if (!saved?.ok) {
    throw new Error('Cannot keep the board on this device', { cause: saved?.error })
  }
}

export function loadGameLayout(startId: string): SavedLayout | null {
  const userId = getClient()?.getUserId()
  if (!userId) return null
  return readStored(layoutKey(userId, startId), toSavedLayout, null)
}

// ---- the active-games index ----

function readIndex(client: MatrixClient): IndexEntry[] {
  const content = client.getAccountData(GAMES_INDEX_TYPE as never)?.getContent()
  const active: unknown = content?.active
  if (!Array.isArray(active)) return []
  return active.filter(
    (e): e is IndexEntry => !!e && typeof e.roomId === 'string' && typeof e.startId === 'string',
  )
}

/**
 * Index writes run one after another, each reading what the previous one
 * left: several games remembered at once must not overwrite each other.
 */
function updateIndex(change: (entries: IndexEntry[]) => IndexEntry[] | null): Promise<void> {
  const client = getClient()
  if (!client) return Promise.resolve()
  const write = async () => {
    if (getClient() !== client) return
    const next = change(readIndex(client))
    if (!next) return
    const set = client.setAccountData as (type: string, content: object) => Promise<unknown>
    let timer: ReturnType<typeof setTimeout> | undefined
    await Promise.race([
      set.call(client, GAMES_INDEX_TYPE, { active: next }),
      new Promise((resolve) => (timer = setTimeout(resolve, INDEX_WRITE_PATIENCE_MS))),
    ]).finally(() => clearTimeout(timer))
  }
  const queued = indexQueue.then(write).catch(() => undefined)
  indexQueue = queued
  return queued
}

export function rememberActiveGame(roomId: string, startId: string): Promise<void> {
  // Local echo ids are not game identities.
  if (!startId.startsWith('$')) return Promise.resolve()
  return updateIndex((entries) =>
    entries.some((e) => e.startId === startId)
      ? null
      : [...entries, { roomId, startId }].slice(-INDEX_LIMIT),
  )
}

export function forgetActiveGame(startId: string): Promise<void> {
  return updateIndex((entries) =>
    entries.some((e) => e.startId === startId)
      ? entries.filter((e) => e.startId !== startId)
      : null,
  )
}

// ---- starting and playing ----

const KIND_LABEL: Record<GameKind, string> = { chess: '♟️ chess', battleship: '🚢 battleship' }

/** Sends a challenge and returns its event id, which is the game's identity. */
export async function startGame(roomId: string, kind: GameKind, opponent: string): Promise<string> {
  const client = requireClient()
  const name = displayName(client.getRoom(roomId), client.getUserId() ?? '') ?? 'Someone'
  const content: Record<string, unknown> = {
    msgtype: GAME_START_MSGTYPE,
    body: `${name} challenged you to ${KIND_LABEL[kind]} — open Velmo to play`,
    game: kind,
    opponent,
  }
  if (kind === 'chess') {
    content.params = { challengerColor: Math.random() < 0.5 ? 'white' : 'black' }
  }
  const { event_id: startId } = await sendRoomEvent(client, roomId, (txnId) =>
    client.sendEvent(roomId, EventType.RoomMessage, content as never, txnId),
  )
  void rememberActiveGame(roomId, startId)
  return startId
}

/** Sends one action of a game. Send errors reach the caller; without a client nothing happens. */
export async function sendGameAction(
  roomId: string,
  startId: string,
  action: GameActionInput,
): Promise<void> {
  const client = getClient()
  if (!client) return
  const { 'm.relates_to': _ignored, ...fields } = action
  const content = { ...fields, 'm.relates_to': { rel_type: 'm.reference', event_id: startId } }
  let txnId = ''
  const send = client.sendEvent as (
    roomId: string,
    type: string,
    content: object,
    txnId: string,
  ) => Promise<{ event_id: string }>
  try {
    await sendRoomEvent(client, roomId, (txn) => {
      txnId = txn
      return send.call(client, roomId, GAME_MOVE_TYPE, content, txn)
    })
  } catch (err) {
    // Actions are never listed, so a failed echo would sit unseen in the
    // pending queue; drop it and let the player press again.
    const echo = client.getRoom(roomId)?.getEventForTxnId(txnId)
    if (echo?.status === EventStatus.NOT_SENT) {
      try {
        client.cancelPendingEvent(echo)
      } catch {
        // Already gone.
      }
    }
    throw err
  }
  void rememberActiveGame(roomId, startId)
}

// ---- collecting a game ----

/** Every action of the game this client has seen, unordered (the folds order them). */
export function listGameEvents(roomId: string, startId: string): GameAction[] {
  const found = new Map(actionCache.get(startId))
  const room = getClient()?.getRoom(roomId)
  if (room) {
    for (const event of timelineOf(room)) {
      const action = parseGameAction(event)
      if (action?.startId === startId) found.set(action.id, action)
    }
  }
  return [...found.values()]
}

async function actionOfRaw(
  client: MatrixClient,
  map: (raw: Partial<IEvent>) => MatrixEvent,
  raw: Partial<IEvent>,
): Promise<GameAction | null> {
  const event = map(raw)
  if (event.isEncrypted()) await client.decryptEventIfNeeded(event)
  return parseGameAction(event)
}

/**
 * Fetches the game's whole history once per start: actions older than the
 * loaded timeline would otherwise be missing from the fold.
 */
export async function loadGame(roomId: string, startId: string): Promise<void> {
  const client = getClient()
  if (!client || loadedGames.has(startId)) return
  const loaded = { roomId, done: false, stale: false }
  loadedGames.set(startId, loaded)
  // No re-emitting: these events are not timeline news and must not reach the listeners.
  const map = client.getEventMapper({ preventReEmit: true })
  let cache = actionCache.get(startId)
  if (!cache) actionCache.set(startId, (cache = new Map()))
  try {
    let from: string | undefined
    do {
      const page = await client.fetchRelations(roomId, startId, 'm.reference', null, {
        limit: RELATIONS_PAGE,
        ...(from ? { from } : {}),
      })
      for (const raw of page.chunk) {
        const action = await actionOfRaw(client, map, { room_id: roomId, ...raw })
        if (action?.startId === startId) cache.set(action.id, action)
      }
      from = page.next_batch ?? undefined
    } while (from)
    loaded.done = true
    // Fetched while a gap opened: it may have missed what the gap holds.
    if (loaded.stale && loadedGames.get(startId) === loaded) loadedGames.delete(startId)
  } catch {
    // A later call tries again; what arrived so far stays cached.
    loadedGames.delete(startId)
  }
}

/** The start among the room's loaded events; null when missing, redacted or no game. */
export function findGameStart(roomId: string, startId: string): GameStart | null {
  const event = getClient()?.getRoom(roomId)?.findEventById(startId)
  return event ? startOfEvent(event) : null
}

/** Like `findGameStart`, but also for starts outside the loaded timeline. */
export async function resolveGameStart(roomId: string, startId: string): Promise<GameStart | null> {
  const loaded = findGameStart(roomId, startId)
  if (loaded) return loaded
  const known = discovered.get(startId)
  if (known?.roomId === roomId) return known.start
  const client = getClient()
  if (!client) return null
  try {
    const raw = await client.fetchRoomEvent(roomId, startId)
    const event = client.getEventMapper({ preventReEmit: true })({ room_id: roomId, ...raw })
    if (event.getType() === EventType.RoomMessageEncrypted) {
      await client.decryptEventIfNeeded(event)
    }
    if (event.isRedacted()) return null
    const start = parseGameStart(startId, event.getSender() ?? '', event.getOriginalContent())
    if (start) discovered.set(startId, { roomId, start })
    return start
  } catch {
    return null
  }
}

// ---- running games ----

export function listActiveGames(): ActiveGame[] {
  const client = getClient()
  if (!client) return []
  const me = client.getUserId()
  const candidates = new Map<string, { room: Room; start: GameStart }>()
  for (const room of joinedRooms(client)) {
    for (const event of timelineOf(room)) {
      const start = startOfEvent(event)
      if (start && !candidates.has(start.id)) candidates.set(start.id, { room, start })
    }
  }
  for (const [startId, { roomId, start }] of discovered) {
    const room = client.getRoom(roomId)
    if (candidates.has(startId) || room?.getMyMembership() !== 'join') continue
    candidates.set(startId, { room, start })
  }

  const games: ActiveGame[] = []
  for (const { room, start } of candidates.values()) {
    const game = foldGame(start, listGameEvents(room.roomId, start.id))
    if (!isRunning(game)) continue
    const player = isPlayer(start, me)
    games.push({
      roomId: room.roomId,
      roomName: room.name || room.roomId,
      start,
      invite: game.state.phase === 'invite',
      vs: player
        ? nameIn(room, me === start.challenger ? start.opponent : start.challenger)
        : `${nameIn(room, start.challenger)} vs ${nameIn(room, start.opponent)}`,
      myTurn: myTurnIn(start, game, me),
    })
  }
  return [...games.filter((g) => g.myTurn === true), ...games.filter((g) => g.myTurn !== true)]
}

/**
 * Finds games again after a restart: those in the index, and those whose
 * actions are loaded but whose start message is not. Finished ones leave the
 * index; running ones become listable.
 */
export async function reconcileGames(): Promise<void> {
  const client = getClient()
  if (!client) return
  const me = client.getUserId()
  const candidates = new Map<string, string>()
  for (const entry of readIndex(client)) {
    if (!candidates.has(entry.startId)) candidates.set(entry.startId, entry.roomId)
  }
  for (const room of joinedRooms(client)) {
    for (const event of timelineOf(room)) {
      if (event.getType() !== GAME_MOVE_TYPE || isGone(event)) continue
      const startId = relatesTo(event)?.event_id
      if (typeof startId !== 'string' || candidates.has(startId)) continue
      if (!findGameStart(room.roomId, startId)) candidates.set(startId, room.roomId)
    }
  }

  let counted = 0
  for (const [startId, roomId] of candidates) {
    if (getClient() !== client) return
    try {
      const start = await resolveGameStart(roomId, startId)
      if (!start) continue
      await loadGame(roomId, startId)
      if (getClient() !== client) return
      const game = foldGame(start, listGameEvents(roomId, startId))
      if (!isRunning(game)) {
        discovered.delete(startId)
        void forgetActiveGame(startId)
        continue
      }
      discovered.set(startId, { roomId, start })
      counted++
      if (isPlayer(start, me)) void rememberActiveGame(roomId, startId)
    } catch {
      // One unreadable game must not keep the others from being found.
    }
  }
  if (counted > 0) clientEvents.emit('gameEvent', '')
}

// ---- the battleship referee ----

/**
 * Answers the shot waiting at the user's board and, once the game ended by
 * sinking, reveals the board. Only the device that placed the fleet can.
 */
export async function autoRespond(roomId: string, startId: string): Promise<void> {
  const me = getClient()?.getUserId()
  if (!me) return
  const saved = loadGameLayout(startId)
  if (!saved) return
  const start = await resolveGameStart(roomId, startId)
  if (start?.kind !== 'battleship') return
  const game = foldBattleship(start, listGameEvents(roomId, startId))

  const answer = pendingAnswerFor(game, me, saved.layout)
  if (answer && !answeredShots.has(answer.shotId)) {
    answeredShots.add(answer.shotId)
    await sendGameAction(roomId, startId, { k: 'shot_result', ...answer })
  }

  // Judged on the fold from before the answer above: the player whose last
  // ship that answer sank reveals when the answer comes back in the timeline.
  const finishedBySinking = game.phase === 'done' && game.result?.how === 'sunk'
  if (
    finishedBySinking &&
    isPlayer(start, me) &&
    !game.reveals[me] &&
    !revealedGames.has(startId)
  ) {
    revealedGames.add(startId)
    await sendGameAction(roomId, startId, { k: 'reveal', layout: saved.layout, salt: saved.salt })
  }
}

/** Visits every board ever placed on this device: shots may have come in while it was away. */
export async function resumeAutoResponses(): Promise<void> {
  const client = getClient()
  const me = client?.getUserId()
  if (!me) return
  const prefix = layoutKey(me, '')
  for (const key of storedKeys(prefix)) {
    if (getClient() !== client) return
    const startId = key.slice(prefix.length)
    const saved = readStored(key, toSavedLayout, null)
    if (!saved?.roomId) continue
    try {
      await loadGame(saved.roomId, startId)
      await autoRespond(saved.roomId, startId)
    } catch (err) {
      console.warn('[games] auto-respond failed', err)
    }
  }
}

// ---- following the room events ----

/**
 * Called for every event added to a room timeline and every decrypted one.
 * Runs the referee shortly after the last game event of a room, so a burst of
 * events (a sync catching up) leads to one run.
 */
export function handleGameEvent(event: MatrixEvent, roomId: string, live = state.live): void {
  if (event.getType() !== GAME_MOVE_TYPE && event.getContent()?.msgtype !== GAME_START_MSGTYPE) {
    return
  }
  clientEvents.emit('gameEvent', roomId)
  if (!live) return
  const startId = relatesTo(event)?.event_id
  if (typeof startId !== 'string') return
  clearTimeout(respondTimers.get(roomId))
  const generation = state.generation
  respondTimers.set(
    roomId,
    setTimeout(() => {
      respondTimers.delete(roomId)
      if (state.generation !== generation) return
      // The whole history first (a no-op once loaded): after a gap in the
      // room's timeline, answering from the timeline alone could misjudge
      // which shot is waiting.
      loadGame(roomId, startId)
        .then(() => autoRespond(roomId, startId))
        .catch((err) => console.warn('[games] auto-respond failed', err))
    }, AUTO_RESPOND_DEBOUNCE_MS),
  )
}

/**
 * After a gap in a room's timeline, actions sent during the gap are neither in
 * the cache nor in the new timeline: the room's games fetch their history
 * again the next time they are loaded (one still being fetched is marked, so
 * the fetch counts as incomplete when it ends).
 */
function forgetLoadedGames(roomId: string): void {
  for (const [startId, loaded] of loadedGames) {
    if (loaded.roomId !== roomId) continue
    if (loaded.done) loadedGames.delete(startId)
    else loaded.stale = true
  }
}

/**
 * The games' part of a client start: the referee follows the room events, and
 * once the first sync is prepared the boards answer shots that came in while
 * the app was closed, and running games are found again. Returns the removal
 * of all of it, pending work included.
 */
export function startGames(): Removal {
  const generation = state.generation
  const timers = new Set<ReturnType<typeof setTimeout>>()
  const later = (delayMs: number, run: () => Promise<unknown>) => {
    const timer = setTimeout(() => {
      timers.delete(timer)
      if (isCurrentStart(generation)) run().catch(() => undefined)
    }, delayMs)
    timers.add(timer)
  }
  const removals = [
    internalEvents.on('roomEvent', handleGameEvent),
    internalEvents.on('timelineReset', forgetLoadedGames),
    internalEvents.on('prepared', () => {
      later(RESUME_DELAY_MS, resumeAutoResponses)
      later(RECONCILE_DELAY_MS, reconcileGames)
    }),
  ]
  return () => {
    for (const remove of removals) remove()
    for (const timer of timers) clearTimeout(timer)
    timers.clear()
    for (const timer of respondTimers.values()) clearTimeout(timer)
    respondTimers.clear()
  }
}
