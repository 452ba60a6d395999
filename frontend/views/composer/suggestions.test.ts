import { describe, expect, it } from 'vitest'
import type { MemberDto, RoomDto } from '@/client/chatClient'
import { conversationsMatching, peopleMatching } from './suggestions'

const member = (userId: string, displayName: string, avatarUrl?: string) =>
  ({ userId, displayName, avatarUrl, powerLevel: 0, role: 'member' }) as MemberDto
const room = (id: string, name: string) => ({ id, name }) as RoomDto

const ME = '@me:hs.example'
const members = [
  member('@boss:hs.example', 'Ana Boss', 'mxc://hs/a'),
  member(ME, 'Ana Me'),
  member('@bo:hs.example', 'Bo'),
  member('@zed:ana.example', 'Zed'),
]

describe('peopleMatching', () => {
  it.each([
    [
      'matches names and ids without case, never the user, in member order',
      'ANA',
      ['@boss:hs.example', '@zed:ana.example'],
    ],
    [
      'an empty query lists everyone but the user',
      '',
      ['@boss:hs.example', '@bo:hs.example', '@zed:ana.example'],
    ],
    ['nothing matches', 'xyz', []],
  ])('%s', (_name, query, ids) => {
    expect(peopleMatching(query, members, ME).map((i) => i.id)).toEqual(ids)
  })

  it('gives id, display name and picture, and at most eight', () => {
    expect(peopleMatching('boss', members, ME)).toEqual([
      { id: '@boss:hs.example', label: 'Ana Boss', avatarUrl: 'mxc://hs/a' },
    ])
    const many = Array.from({ length: 12 }, (_, i) => member(`@u${i}:hs`, `User ${i}`))
    expect(peopleMatching('user', many, ME).map((i) => i.label)).toEqual(
      many.slice(0, 8).map((m) => m.displayName),
    )
  })
})

describe('conversationsMatching', () => {
  it('matches names only, without case, first eight', () => {
    const rooms = [
      room('!gen:hs', 'General'),
      room('!rand:hs', 'random'),
      room('!general:hs', 'Off'),
    ]
    expect(conversationsMatching('GEN', rooms).map((i) => i.id)).toEqual(['!gen:hs'])
    const many = Array.from({ length: 10 }, (_, i) => room(`!r${i}:hs`, `team-${i}`))
    expect(conversationsMatching('team', many)).toHaveLength(8)
  })
})
