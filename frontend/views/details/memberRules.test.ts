import { describe, expect, it } from 'vitest'
import type { MemberDto } from '@/client/core'
import {
  asksBeforeLevel,
  groupInvitees,
  groupSize,
  mayManage,
  memberActions,
  newcomers,
  type MemberAction,
} from './memberRules'

const member = (userId: string, powerLevel = 0): MemberDto => ({
  userId,
  displayName: userId.slice(1, 4),
  powerLevel,
  role: powerLevel >= 100 ? 'admin' : powerLevel >= 50 ? 'moderator' : 'member',
})
const rights = (
  myPowerLevel: number,
  caps: Partial<Record<'kick' | 'ban' | 'perms', boolean>>,
) => ({
  myPowerLevel,
  canKick: caps.kick ?? false,
  canBan: caps.ban ?? false,
  canChangePermissions: caps.perms ?? false,
})

describe('who may manage whom', () => {
  it.each([
    ['a moderator, another moderator', rights(50, { kick: true }), 50, false],
    ['a moderator, an admin', rights(50, { kick: true, ban: true }), 100, false],
    ['a moderator with kick, a member', rights(50, { kick: true }), 0, true],
    ['a moderator with no rights, a member', rights(50, {}), 0, false],
    ['an admin, a moderator', rights(100, { perms: true }), 50, true],
    ['an admin, another admin', rights(100, { kick: true, ban: true, perms: true }), 100, false],
    // Creators of newer rooms rank above every number.
    ['a creator, an admin', rights(Infinity, { perms: true }), 100, true],
    ['an admin, a creator', rights(100, { perms: true }), Infinity, false],
  ])('%s → %s', (_, who, level, expected) => {
    expect(mayManage(who, member('@m:x', level))).toBe(expected)
  })

  it.each<[string, ReturnType<typeof rights>, number, MemberAction[]]>([
    [
      'all rights, a member',
      rights(100, { kick: true, ban: true, perms: true }),
      0,
      ['admin', 'moderator', 'kick', 'ban'],
    ],
    [
      'all rights, a moderator',
      rights(100, { kick: true, ban: true, perms: true }),
      50,
      ['admin', 'member', 'kick', 'ban'],
    ],
    [
      'roles only, a custom level',
      rights(100, { perms: true }),
      20,
      ['admin', 'moderator', 'member'],
    ],
    ['roles only, an admin', rights(100, { perms: true }), 100, ['moderator', 'member']],
    ['kick only', rights(50, { kick: true }), 0, ['kick']],
    ['ban only', rights(50, { ban: true }), 0, ['ban']],
  ])('menu for %s', (_, caps, level, expected) => {
    expect(memberActions(caps, member('@m:x', level))).toEqual(expected)
  })

  it.each([
    ['someone else to admin', 100, '@ben:x', true],
    ['oneself to admin', 100, '@me:x', false],
    ['someone else to moderator', 50, '@ben:x', false],
    ['someone else to member', 0, '@ben:x', false],
  ])('raising %s asks first: %s', (_, level, target, asks) => {
    expect(asksBeforeLevel(level, target, '@me:x')).toBe(asks)
  })
})

describe('starting a group from a direct message', () => {
  it.each([
    ['two chosen in a two-person DM', 2, 2, 4],
    ['one chosen, member count unknown', 1, 0, 3],
  ])('%s', (_, selected, memberCount, people) => {
    expect(groupSize(selected, memberCount)).toBe(people)
  })

  it('invites the partner first, then the chosen, never the user or anyone twice', () => {
    const here = [member('@me:x', 100), member('@ana:x', 100)]
    expect(groupInvitees(here, '@me:x', ['@ben:x', '@ana:x', '@cy:x'])).toEqual([
      '@ana:x',
      '@ben:x',
      '@cy:x',
    ])
  })

  it('leaves people already here out of the search hits', () => {
    const hits = [
      { userId: '@ana:x', displayName: 'Ana' },
      { userId: '@ben:x', displayName: 'Ben' },
    ]
    expect(newcomers(hits, [member('@ana:x')])).toEqual([hits[1]])
  })
})
