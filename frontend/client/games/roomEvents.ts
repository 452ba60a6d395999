// Following the room events: the referee runs after game events, and the
// games' part of a client start begins and ends here.
import type { MatrixEvent } from 'matrix-js-sdk'
import { GAME_MOVE_TYPE, GAME_START_MSGTYPE } from '@/games/types'
import { clientEvents, internalEvents, isCurrentStart, type Removal, state } from '../core'
import { relatesTo } from '../timeline'
import { loadGame } from './collecting'
import { loadedGames, respondTimers } from './perStart'
import { autoRespond, resumeAutoResponses } from './referee'
import { reconcileGames } from './runningGames'

export const AUTO_RESPOND_DEBOUNCE_MS = 250
export const RESUME_DELAY_MS = 6000
export const RECONCILE_DELAY_MS = 7000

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
