// The user's battleship boards, kept on the device that placed them: only it
// can answer the shots at a hidden board.
import { validLayout, type SavedLayout } from '@/games/battleship'
import { readStored, writeStored } from '@/app/safeStorage'
import { getClient, requireClient } from '../core'

const LAYOUT_KEY_PREFIX = 'velmo_game_'

export function layoutKey(userId: string, startId: string): string {
  return `${LAYOUT_KEY_PREFIX}${userId}_${startId}`
}

export function toSavedLayout(stored: unknown): SavedLayout | null {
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
