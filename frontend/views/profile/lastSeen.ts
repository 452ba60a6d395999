// The line under a person's name on the profile card: whether they are
// around, how long ago they were last seen, their role here and their clock.
import type { UserCardDto } from '@/client/chatClient'

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

const PRESENCE_WORDS: Record<string, string> = {
  online: 'Online',
  idle: 'Away',
  offline: 'Offline',
}

const ROLE_WORDS: Record<string, string> = { admin: 'Admin', moderator: 'Moderator' }

/** "just now", "5m ago", "3h ago", "2d ago": whole units, rounded down. */
export function ageText(ms: number): string {
  if (ms < MINUTE) return 'just now'
  if (ms < HOUR) return `${Math.floor(ms / MINUTE)}m ago`
  if (ms < DAY) return `${Math.floor(ms / HOUR)}h ago`
  return `${Math.floor(ms / DAY)}d ago`
}

/**
 * The current time in an IANA zone (numeric hour, two-digit minute, in the
 * given locale), or null when the zone is not one the platform knows.
 */
export function localTimeIn(timeZone: string, now: number, locale?: string): string | null {
  try {
    return new Intl.DateTimeFormat(locale, {
      hour: 'numeric',
      minute: '2-digit',
      timeZone,
    }).format(new Date(now))
  } catch {
    return null
  }
}

export function infoParts(
  card: Pick<UserCardDto, 'presence' | 'lastActiveTs' | 'role'>,
  timezone: string | undefined,
  now: number,
  locale?: string,
): string[] {
  const parts: string[] = []
  const word = PRESENCE_WORDS[card.presence]
  if (word) parts.push(word)
  if (card.presence !== 'online' && card.lastActiveTs !== undefined)
    parts.push(`last seen ${ageText(Math.max(0, now - card.lastActiveTs))}`)
  const role = card.role ? ROLE_WORDS[card.role] : undefined
  if (role) parts.push(role)
  const clock = timezone ? localTimeIn(timezone, now, locale) : null
  if (clock) parts.push(`🕐 ${clock} local`)
  return parts
}

export const infoLine = (...args: Parameters<typeof infoParts>) => infoParts(...args).join(' · ')
