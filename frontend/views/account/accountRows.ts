// What the account switcher shows beside each signed-in account.
import { cappedCount } from '@/views/sidebar/badge'

export interface PolledBadge {
  total: number
  mentions: number
  needsReauth?: true
}

export type AccountMark = { kind: 'reauth' } | { kind: 'count'; text: string; alert: boolean }

/**
 * The active account counts from its own lists; the others from the last
 * background poll. A dead sign-in outranks any count, which could be stale.
 */
export function accountMark(
  active: boolean,
  own: { total: number; mentions: number },
  polled: PolledBadge | undefined,
): AccountMark | null {
  const counts = active ? own : polled
  if (!active && polled?.needsReauth) return { kind: 'reauth' }
  if (!counts || counts.total <= 0) return null
  return { kind: 'count', text: cappedCount(counts.total), alert: counts.mentions > 0 }
}

/** "https://matrix.example.org" → "matrix.example.org". */
export const withoutScheme = (homeserver: string) => homeserver.replace(/^https?:\/\//i, '')

/** Only pictures this app stored itself are shown; anything else falls back to the initial. */
export const safePicture = (dataUrl: string | undefined) =>
  dataUrl?.startsWith('data:image/') ? dataUrl : undefined
