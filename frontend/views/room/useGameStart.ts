import type { GameKind } from '@/client/chatClient'
import type { RoomDto } from '@/client/chatClient'
import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'
import { formatDurationLong } from '../common/time'

export function retentionWarning(ms: number): string {
  const d = formatDurationLong(ms)
  return (
    `Heads up: this conversation auto-deletes messages after ${d}, and games are made of ` +
    `messages — an unfinished game vanishes with them. Finish within ${d} or play somewhere ` +
    'without disappearing messages.'
  )
}

/**
 * Starting a game from a conversation. A game is a run of messages, so where
 * messages disappear the user is told first. In a direct conversation the
 * partner is the opponent and the challenge goes out at once; elsewhere the
 * caller asks who to play (the answer is "challenge").
 */
export function useGameStart() {
  const chat = useChatStore()
  const ui = useUiStore()

  async function startGame(room: RoomDto, kind: GameKind): Promise<'started' | 'challenge'> {
    if (room.retentionMs) {
      await ui.showAlert(retentionWarning(room.retentionMs), {
        title: 'Disappearing messages are on here',
      })
    }
    if (room.isDirect && room.dmUserId) {
      await chat.startGame(kind, room.dmUserId)
      return 'started'
    }
    return 'challenge'
  }

  return { startGame }
}
