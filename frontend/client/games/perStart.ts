// What the games keep in memory for one client start, with its single reset.
// The action cache alone outlives a start.
import type { GameAction, GameStart } from '@/games/types'
import { onStartReset } from '../core'

// Survives restarts: actions are public room history and start ids are unique.
export const actionCache = new Map<string, Map<string, GameAction>>()
// Start id → its room; `done` once the whole history has arrived, `stale`
// when the room's timeline had a gap while it was still arriving.
export const loadedGames = new Map<string, { roomId: string; done: boolean; stale: boolean }>()
export const discovered = new Map<string, { roomId: string; start: GameStart }>()
export const respondTimers = new Map<string, ReturnType<typeof setTimeout>>()
// Keep concurrent referee runs (hook and resume) from answering or revealing twice.
export const answeredShots = new Set<string>()
export const revealedGames = new Set<string>()
// An object, so the index writes can chain onto it from their own module.
export const indexQueue: { tail: Promise<void> } = { tail: Promise.resolve() }

onStartReset(() => {
  loadedGames.clear()
  discovered.clear()
  answeredShots.clear()
  revealedGames.clear()
  for (const timer of respondTimers.values()) clearTimeout(timer)
  respondTimers.clear()
  indexQueue.tail = Promise.resolve()
})
