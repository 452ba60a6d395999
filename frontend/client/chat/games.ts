// Games in the open room: starting one, playing, and whose turn it is.
import { computed, ref } from 'vue'
import type { GameActionInput, GameKind } from '../chatClient'
import type { ChatClient } from './clientService'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

export type GamesClient = Pick<ChatClient, 'listActiveGames' | 'startGame' | 'sendGameAction'>

export function useGames(
  client: GamesClient,
  deps: { selection: Pick<Selection, 'activeRoomId'>; timeline: Pick<Timeline, 'scheduleReload'> },
) {
  const { activeRoomId } = deps.selection
  // The games themselves live in the client service and are not reactive:
  // every change raises the tick, which is what the screens follow.
  const gameTick = ref(0)

  const gameTurnRooms = computed<Set<string>>(() => {
    void gameTick.value
    try {
      return new Set(
        client
          .listActiveGames()
          .filter((g) => g.myTurn === true && !g.invite)
          .map((g) => g.roomId),
      )
    } catch {
      return new Set()
    }
  })

  async function startGame(kind: GameKind, opponent: string): Promise<string | undefined> {
    const roomId = activeRoomId.value
    if (!roomId) return undefined
    const id = await client.startGame(roomId, kind, opponent)
    gameTick.value++
    return id
  }

  async function gameAction(startId: string, action: GameActionInput): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    await client.sendGameAction(roomId, startId, action)
    gameTick.value++
  }

  /** A game event arrived: the open room shows it in its timeline too. */
  function gameEventArrived(roomId: string): void {
    gameTick.value++
    if (roomId === activeRoomId.value) deps.timeline.scheduleReload()
  }

  return { gameTick, gameTurnRooms, startGame, gameAction, gameEventArrived }
}
