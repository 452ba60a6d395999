// The games still running: listed from the rooms and found again after a
// restart.
import type { Room } from 'matrix-js-sdk'
import { foldGame, isRunning, myTurnIn } from '@/games/summary'
import { GAME_MOVE_TYPE, isPlayer, type ActiveGame, type GameStart } from '@/games/types'
import { clientEvents, getClient } from '../core'
import { isGone, relatesTo } from '../timeline'
import { forgetActiveGame, readIndex, rememberActiveGame } from './activeIndex'
import { findGameStart, listGameEvents, loadGame, resolveGameStart } from './collecting'
import { joinedRooms, nameIn, startOfEvent, timelineOf } from './gameEvents'
import { discovered } from './perStart'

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
