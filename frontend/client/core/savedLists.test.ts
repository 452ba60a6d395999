// The saved lists are read back only when they are this account's, in this
// format and whole; anything else counts as nothing saved, as on a first start.
import { describe, expect, it } from 'vitest'
import type { RoomDto, SpaceDto } from './dto'
import {
  forgetSavedLists,
  loadSavedLists,
  readSavedLists,
  readSavedListsEarly,
  savedListsValue,
  storeSavedLists,
} from './savedLists'

const room: RoomDto = {
  id: '!a:hs',
  name: 'Alpha',
  isDirect: false,
  lastTs: 10,
  unread: 2,
  mentionHighlight: 0,
  memberCount: 3,
  pendingInvite: false,
  isEncrypted: true,
  isFavourite: false,
  canAddToSpace: true,
  dmPartnerPending: false,
  topic: 'Plans',
  preview: 'Bea: the secret plan',
}
const space: SpaceDto = {
  id: '!s:hs',
  name: 'Space',
  childRoomIds: ['!a:hs'],
  canManage: true,
  pendingInvite: false,
  isPublic: false,
}
const good = savedListsValue('@me:hs', { rooms: [room], spaces: [space] })
const tweak = (change: (stored: Record<string, unknown>) => void) => {
  const stored = JSON.parse(good) as Record<string, unknown>
  change(stored)
  return JSON.stringify(stored)
}

describe('saved lists', () => {
  it('keep what the sidebar draws, never the last message', () => {
    expect(good).not.toContain('secret plan')
    const { preview: _text, ...expected } = room
    expect(readSavedLists(good, '@me:hs')).toEqual({ rooms: [expected], spaces: [space] })
  })

  it.each([
    ['another account', good, '@other:hs'],
    ['not JSON', '{"format":1,"rooms":[', '@me:hs'],
    ['not a string', { format: 1 }, '@me:hs'],
    ['an older format', tweak((s) => (s.format = 0)), '@me:hs'],
    [
      'a room without its name',
      tweak((s) => delete (s.rooms as Partial<RoomDto>[])[0]!.name),
      '@me:hs',
    ],
    [
      'a count that is not a number',
      tweak((s) => ((s.rooms as RoomDto[])[0]!.unread = NaN)),
      '@me:hs',
    ],
    [
      'a space with a bad child',
      tweak((s) => ((s.spaces as SpaceDto[])[0]!.childRoomIds = [1 as never])),
      '@me:hs',
    ],
    ['rooms that are not a list', tweak((s) => (s.rooms = {})), '@me:hs'],
  ])('count as nothing saved when %s', (_name, value, userId) => {
    expect(readSavedLists(value, userId)).toBeNull()
  })

  it('are kept per account and removed at sign-out', async () => {
    await storeSavedLists('@me:hs', { rooms: [room], spaces: [] })
    await storeSavedLists('@you:hs', { rooms: [], spaces: [space] })
    expect((await loadSavedLists('@me:hs'))?.rooms.map((r) => r.name)).toEqual(['Alpha'])
    await forgetSavedLists('@me:hs')
    expect(await loadSavedLists('@me:hs')).toBeNull()
    expect((await loadSavedLists('@you:hs'))?.spaces).toEqual([space])
  })
  it('read at page start are handed to the first load, never over a newer save', async () => {
    await storeSavedLists('@early:hs', { rooms: [room], spaces: [] })
    readSavedListsEarly('@early:hs')
    // Another account's load does not take this read.
    expect(await loadSavedLists('@other:hs')).toBeNull()
    expect((await loadSavedLists('@early:hs'))?.rooms.map((r) => r.name)).toEqual(['Alpha'])

    readSavedListsEarly('@early:hs')
    await storeSavedLists('@early:hs', { rooms: [{ ...room, name: 'Renamed' }], spaces: [] })
    expect((await loadSavedLists('@early:hs'))?.rooms.map((r) => r.name)).toEqual(['Renamed'])

    readSavedListsEarly('@early:hs')
    await forgetSavedLists('@early:hs')
    expect(await loadSavedLists('@early:hs')).toBeNull()
  })
})
