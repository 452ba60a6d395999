// Starting a game and sending its actions as room events.
import { EventStatus, EventType } from 'matrix-js-sdk'
import { GAME_MOVE_TYPE, GAME_START_MSGTYPE, type GameKind } from '@/games/types'
import { getClient, requireClient, sendRoomEvent } from '../core'
import { rememberActiveGame } from './activeIndex'
import { displayName } from './gameEvents'

/** What a screen passes to `sendGameAction`: the kind and its fields. */
export type GameActionInput = { k: string } & Record<string, unknown>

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
