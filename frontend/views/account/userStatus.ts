// What the user menu says about the user's own status.

export const STATUS_MAX_LENGTH = 120

export const STATUS_PRESETS = [
  '💬 In a meeting',
  '🎧 Focusing',
  '🌴 On vacation',
  '🤒 Out sick',
  '🏠 Working remotely',
  '🍽️ Out to lunch',
] as const

/** The line under the user's name: a status the user set wins over presence. */
export function statusLine(status: string, presence: string): string {
  if (status) return status
  if (presence === 'online') return 'Active'
  if (presence === 'idle') return 'Away'
  return 'Set a status'
}
