// The account-data index of the user's running games, which finds them again
// after a restart even when their start is far back in a room.
import type { MatrixClient } from 'matrix-js-sdk'
import { GAMES_INDEX_TYPE } from '@/games/types'
import { getClient } from '../core'
import { indexQueue } from './perStart'

export const INDEX_LIMIT = 50
/** An index write normally returns with its sync echo; a stuck one must not block the next. */
const INDEX_WRITE_PATIENCE_MS = 10_000

interface IndexEntry {
  roomId: string
  startId: string
}

export function readIndex(client: MatrixClient): IndexEntry[] {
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
  const queued = indexQueue.tail.then(write).catch(() => undefined)
  indexQueue.tail = queued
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
