// The battleship referee: answers shots at the user's own hidden board and
// reveals it once the game ended by sinking.
import { foldBattleship, pendingAnswerFor } from '@/games/battleship'
import { isPlayer } from '@/games/types'
import { readStored, storedKeys } from '@/app/safeStorage'
import { getClient } from '../core'
import { listGameEvents, loadGame, resolveGameStart } from './collecting'
import { answeredShots, revealedGames } from './perStart'
import { sendGameAction } from './playing'
import { layoutKey, loadGameLayout, toSavedLayout } from './savedBoards'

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
