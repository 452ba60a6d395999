// The lists slice against a fake client service: what it keeps, hides and
// drops when the client's lists change under it.
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { RoomDto, SavedLists, SpaceDto, SpaceMetaDto } from '../core'
import { accountScope } from './account'
import { HOME } from './derived'
import { useRoomLists, type ListsClient } from './lists'
import { useSelection } from './selection'
import { deferred, room, space } from './testFixtures'

function setup(listed: { rooms: RoomDto[]; spaces: SpaceDto[] }) {
  const meta = deferred<SpaceMetaDto | null>()
  const client = {
    listRooms: vi.fn(() => listed.rooms),
    listSpaces: vi.fn(() => listed.spaces),
    getRoomMembers: vi.fn(() => []),
    getPresence: vi.fn(() => 'online' as const),
    getSpaceMeta: vi.fn(() => meta.promise),
    loadSavedLists: vi.fn(async (): Promise<SavedLists | null> => null),
    storeSavedLists: vi.fn(async () => true),
  } satisfies ListsClient
  const account = accountScope()
  const getRoomDetails = vi.fn(() => null)
  const selection = useSelection({ getRoomDetails, getSpaceChildren: vi.fn(async () => []) })
  const stats = { listRefreshes: 0, timelineReloads: 0 }
  const lists = useRoomLists(client, { selection, account, stats })
  return { client, account, selection, lists, meta, stats, getRoomDetails }
}

const ids = (rooms: RoomDto[]) => rooms.map((r) => r.id)

afterEach(() => vi.useRealTimers())

describe('room lists', () => {
  it('keeps a room just left hidden until the client has once stopped listing it', () => {
    const listed = { rooms: [room('!left'), room('!kept')], spaces: [] }
    const { lists } = setup(listed)
    lists.refreshLists()
    lists.hideLeftRoom('!left')
    // A sync from before the leave still lists it.
    lists.refreshLists()
    expect(ids(lists.rooms.value)).toEqual(['!kept'])
    listed.rooms = [room('!kept')]
    lists.refreshLists()
    // Joined again later: it shows again.
    listed.rooms = [room('!left'), room('!kept')]
    lists.refreshLists()
    expect(ids(lists.rooms.value)).toEqual(['!left', '!kept'])
  })

  it('keeps the records that did not change, so their rows are not drawn again', () => {
    const listed = { rooms: [room('!a'), room('!b')], spaces: [space('!s', ['!a'])] }
    const { lists } = setup(listed)
    lists.refreshLists()
    const [first, spaces] = [lists.rooms.value, lists.spaces.value]
    // Every sync re-reads the lists as new objects.
    listed.rooms = [room('!a'), room('!b')]
    listed.spaces = [space('!s', ['!a'])]
    lists.refreshLists()
    expect(lists.rooms.value).toBe(first)
    expect(lists.spaces.value).toBe(spaces)

    listed.rooms = [room('!b', { unread: 1 }), room('!a')]
    lists.refreshLists()
    const [b, a] = lists.rooms.value
    expect([a === first[0], b === first[1], b!.unread]).toEqual([true, false, 1])
  })

  it.each([
    ['still listed, stays in scope', [space('!s', [])], '!s'],
    ['no longer listed, scope goes home', [], HOME],
  ])('a space in scope %s', (_name, spaces, scope) => {
    const { lists, selection } = setup({ rooms: [], spaces })
    selection.activeSpaceId.value = '!s'
    lists.refreshLists()
    expect(selection.activeSpaceId.value).toBe(scope)
  })

  it.each([
    ['arrives for the same account', false, { '!ghost': 'Ghost town' }],
    ['arrives after a reset', true, {}],
  ])('the name of a space the user is not in %s', async (_name, resetFirst, expected) => {
    const { lists, account, meta } = setup({
      rooms: [room('!child', { parentSpaceId: '!ghost' })],
      spaces: [],
    })
    lists.refreshLists()
    if (resetFirst) {
      lists.reset()
      account.epoch++
    }
    meta.resolve({ id: '!ghost', name: 'Ghost town', memberCount: 3, childCount: 1 })
    await meta.promise
    await Promise.resolve()
    expect(lists.ghostNames.value).toEqual(expected)
  })

  it('reads the lists once for a burst of changes, and the open side panel with them', () => {
    vi.useFakeTimers()
    const { lists, selection, client, stats, getRoomDetails } = setup({
      rooms: [room('!a')],
      spaces: [],
    })
    selection.activeRoomId.value = '!a'
    selection.detailsOpen.value = true
    for (let i = 0; i < 50; i++) lists.scheduleRefresh()
    vi.advanceTimersByTime(119)
    expect(client.listRooms).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect([client.listRooms.mock.calls.length, stats.listRefreshes]).toEqual([1, 1])
    expect(getRoomDetails.mock.calls).toEqual([['!a']])
    lists.scheduleRefresh()
    lists.reset()
    vi.advanceTimersByTime(500)
    expect(client.listRooms).toHaveBeenCalledTimes(1)
  })

  it('marks the first list read after each prepared sync, once per start', () => {
    const { lists } = setup({ rooms: [room('!a')], spaces: [] })
    const listed = () => performance.getEntriesByName('velmo:rooms-listed', 'mark').length
    performance.clearMarks()
    try {
      // Read from the cache before the first sync is prepared: not complete yet.
      lists.refreshLists()
      const counts = [listed()]
      performance.mark('velmo:prepared')
      lists.refreshLists()
      lists.refreshLists()
      counts.push(listed())
      // A new start prepares again.
      performance.mark('velmo:prepared')
      lists.refreshLists()
      counts.push(listed())
      expect(counts).toEqual([0, 1, 2])
    } finally {
      performance.clearMarks()
    }
  })
})

describe("the last session's lists", () => {
  const saved: SavedLists = { rooms: [room('!old')], spaces: [space('!s', ['!old'])] }

  it("stand in until the first sync is prepared, then give way to the client's", async () => {
    vi.useFakeTimers()
    const listed = { rooms: [] as RoomDto[], spaces: [] as SpaceDto[] }
    const { lists, client, account } = setup(listed)
    account.userId = '@me:hs'
    client.loadSavedLists.mockResolvedValue(saved)
    // Asked early by the screen and again by the start: read once.
    expect(await Promise.all([lists.restoreSaved('@me:hs'), lists.restoreSaved('@me:hs')])).toEqual(
      [true, true],
    )
    expect(client.loadSavedLists).toHaveBeenCalledTimes(1)
    expect([ids(lists.rooms.value), lists.updating.value]).toEqual([['!old'], true])

    // The client has read only part of its saved sync yet: nothing is replaced.
    listed.rooms = [room('!new')]
    lists.refreshLists()
    expect(ids(lists.rooms.value)).toEqual(['!old'])
    await vi.advanceTimersByTimeAsync(5000)
    expect(client.storeSavedLists).not.toHaveBeenCalled()

    listed.rooms = [room('!new'), room('!old')]
    lists.goLive()
    expect([ids(lists.rooms.value), lists.updating.value]).toEqual([['!new', '!old'], false])
    // Kept for the next start soon, for this account.
    await vi.advanceTimersByTimeAsync(2500)
    expect(client.storeSavedLists.mock.calls).toEqual([
      ['@me:hs', { rooms: lists.rooms.value, spaces: [] }],
    ])

    // A busy account re-reads its lists after every sync: they are kept
    // again at most once a minute, as they stand by then.
    for (let i = 0; i < 20; i++) {
      listed.rooms = [room(`!busy${i}`), room('!old')]
      lists.refreshLists()
      await vi.advanceTimersByTimeAsync(2000)
    }
    expect(client.storeSavedLists).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(20_000)
    expect(client.storeSavedLists).toHaveBeenCalledTimes(2)
    const [, kept] = client.storeSavedLists.mock.calls[1] as unknown as [string, SavedLists]
    expect(ids(kept.rooms)).toEqual(['!busy19', '!old'])
  })

  it.each([
    ['the first sync was prepared first', (l: ReturnType<typeof setup>['lists']) => l.goLive()],
    ['a reset came first', (_l: unknown, a: ReturnType<typeof setup>['account']) => a.epoch++],
  ])('arrive too late to be used when %s', async (_name, overtake) => {
    const { lists, client, account } = setup({ rooms: [room('!live')], spaces: [] })
    let answer!: (lists: SavedLists | null) => void
    client.loadSavedLists.mockReturnValue(new Promise((r) => (answer = r)))
    const restoring = lists.restoreSaved('@me:hs')
    overtake(lists, account)
    answer(saved)
    expect(await restoring).toBe(false)
    expect(lists.updating.value).toBe(false)
    expect(ids(lists.rooms.value)).not.toContain('!old')
  })

  it("give way to a sign-in's first sync, which stands in until it is processed", async () => {
    const { lists, client } = setup({ rooms: [], spaces: [] })
    client.loadSavedLists.mockResolvedValue(saved)
    await lists.restoreSaved('@me:hs')
    const first: SavedLists = { rooms: [room('!synced')], spaces: [] }
    lists.showFirstSync(first)
    lists.refreshLists()
    expect([ids(lists.rooms.value), lists.spaces.value, lists.updating.value]).toEqual([
      ['!synced'],
      [],
      true,
    ])
    lists.goLive()
    // Too late once the client's own lists are showing.
    lists.showFirstSync(first)
    expect([ids(lists.rooms.value), lists.updating.value]).toEqual([[], false])
  })

  it('are not saved after a reset', async () => {
    vi.useFakeTimers()
    const { lists, client, account } = setup({ rooms: [room('!a')], spaces: [] })
    account.userId = '@me:hs'
    lists.goLive()
    lists.reset()
    await vi.advanceTimersByTimeAsync(5000)
    expect(client.storeSavedLists).not.toHaveBeenCalled()
  })
})
