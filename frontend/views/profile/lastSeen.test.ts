import { describe, expect, it } from 'vitest'
import { ageText, infoLine, localTimeIn } from './lastSeen'

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0)
const MIN = 60_000

describe('age of the last activity', () => {
  it.each([
    [0, 'just now'],
    [59_999, 'just now'],
    [MIN, '1m ago'],
    [59 * MIN + 59_000, '59m ago'],
    [60 * MIN, '1h ago'],
    [90 * MIN, '1h ago'],
    [23 * 60 * MIN + 59 * MIN, '23h ago'],
    [24 * 60 * MIN, '1d ago'],
    [10 * 24 * 60 * MIN + 5 * 60 * MIN, '10d ago'],
  ])('%i ms → %s', (ms, text) => {
    expect(ageText(ms)).toBe(text)
  })
})

describe('info line of the profile card', () => {
  it.each([
    [
      'offline for 90 minutes',
      { presence: 'offline', lastActiveTs: NOW - 90 * MIN },
      undefined,
      'Offline · last seen 1h ago',
    ],
    [
      'online hides the age',
      { presence: 'online', lastActiveTs: NOW - 3 * MIN },
      undefined,
      'Online',
    ],
    [
      'idle is Away',
      { presence: 'idle', lastActiveTs: NOW - 7 * MIN },
      undefined,
      'Away · last seen 7m ago',
    ],
    [
      'unknown presence shows only the age',
      { presence: 'unknown', lastActiveTs: NOW - 3 * 86_400_000 },
      undefined,
      'last seen 3d ago',
    ],
    [
      'a role and a clock',
      { presence: 'offline', role: 'admin' },
      'UTC',
      'Offline · Admin · 🕐 12:00 local',
    ],
    [
      'moderators named, members not',
      { presence: 'online', role: 'moderator' },
      undefined,
      'Online · Moderator',
    ],
    ['plain members', { presence: 'online', role: 'member' }, undefined, 'Online'],
    ['an invalid zone is left out', { presence: 'offline' }, 'Mars/Olympus', 'Offline'],
    ['nothing known', { presence: 'unknown' }, undefined, ''],
  ] as const)('%s', (_name, card, zone, line) => {
    expect(infoLine(card, zone, NOW, 'en-GB')).toBe(line)
  })

  it('reads the clock in the person’s zone', () => {
    expect(localTimeIn('Asia/Tokyo', NOW, 'en-GB')).toBe('21:00')
    expect(localTimeIn('America/New_York', NOW, 'en-US')).toMatch(/^7:00\s?AM$/u)
  })
})
