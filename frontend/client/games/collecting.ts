// Collecting a game: its actions from the timeline and a one-off fetch of its
// whole history, and its start wherever that is.
import { EventType, type IEvent, type MatrixClient, type MatrixEvent } from 'matrix-js-sdk'
import { parseGameStart, type GameAction, type GameStart } from '@/games/types'
import { getClient } from '../core'
import { parseGameAction, startOfEvent, timelineOf } from './gameEvents'
import { actionCache, discovered, loadedGames } from './perStart'

export const RELATIONS_PAGE = 100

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
