// The room and space lists, the presence shown beside them, and what the
// sidebar derives from them.
import { computed, ref, shallowRef } from 'vue'
import type { RoomDto, SavedLists, SpaceDto, SpaceMetaDto } from '../core'
import type { AccountScope } from './account'
import type { ChatClient } from './clientService'
import * as derive from './derived'
import type { Selection } from './selection'
import { keepUnchanged } from './keepRecords'
import { coalesced } from './timers'

const LIST_DEBOUNCE_MS = 120
const REFRESH_SOON_MS = [350, 1200, 3000]
/** When sync normally has a change the user just made. */
const REFRESH_AGAIN_MS = 1200
/**
 * Lists are kept for the next start soon after they go live, then at most
 * once a minute: on a busy account they change with every sync, and each
 * save writes every record. A start meets lists at most that stale, marked
 * as updating until the client has its own.
 */
const FIRST_SAVE_MS = 2000
const SAVE_EVERY_MS = 60_000

export type ListsClient = Pick<
  ChatClient,
  | 'listRooms'
  | 'listSpaces'
  | 'getRoomMembers'
  | 'getPresence'
  | 'getSpaceMeta'
  | 'loadSavedLists'
  | 'storeSavedLists'
>

/** How often each list was re-read; lets tests and benchmarks see coalescing work. */
export interface RefreshStats {
  listRefreshes: number
  timelineReloads: number
}

/**
 * Marks "velmo:rooms-listed" on the page's timeline at the first list read
 * after each start's "velmo:prepared" mark: from there the list is complete,
 * and the benchmarks time the sidebar's paint from it. The slice does not
 * hear the sync state, so it compares the two marks' latest entries.
 */
function markFirstCompleteList(): void {
  const perf = globalThis.performance
  if (!perf?.getEntriesByName) return
  const prepared = perf.getEntriesByName('velmo:prepared', 'mark').at(-1)
  const listed = perf.getEntriesByName('velmo:rooms-listed', 'mark').at(-1)
  if (prepared && (!listed || listed.startTime < prepared.startTime)) {
    perf.mark('velmo:rooms-listed')
  }
}

export function useRoomLists(
  client: ListsClient,
  deps: { selection: Selection; account: AccountScope; stats: RefreshStats },
) {
  const { selection, account, stats } = deps
  const { activeSpaceId, activeRoomId } = selection
  // Records are replaced whole, never changed in place: shallow refs spare
  // every list of a thousand rooms the cost of deep proxies on each read.
  const rooms = shallowRef<RoomDto[]>([])
  const spaces = shallowRef<SpaceDto[]>([])
  const presence = shallowRef<Record<string, string>>({})
  const presenceEnabled = ref(false)
  // Parent spaces the user has not joined: '' while their name is asked for.
  const ghostNames = ref<Record<string, string>>({})
  const ghostMetas = ref<Record<string, SpaceMetaDto>>({})
  // Not reactive: bookkeeping the screens never show.
  const justLeft = new Set<string>()
  // On a start, the last session's records stand in for the lists until the
  // client has prepared its first sync; the screens show them as updating.
  const updating = ref(false)
  let live = false

  const notificationCount = computed(() => derive.notificationCount(rooms.value))
  const mentionCount = computed(() => derive.mentionCount(rooms.value))
  const invites = computed(() => derive.invites(rooms.value))
  const sentInvites = computed(() => derive.sentInvites(rooms.value))
  const favorites = computed(() => derive.favorites(rooms.value))
  const channels = computed(() => derive.channels(rooms.value, spaces.value, activeSpaceId.value))
  const directs = computed(() => derive.directs(rooms.value))
  const ghostSpaces = computed(() =>
    derive.ghostSpaces(rooms.value, spaces.value, ghostNames.value),
  )
  const branchlessChannels = computed(() =>
    derive.branchlessChannels(rooms.value, spaces.value, ghostSpaces.value),
  )
  const homeBadge = computed(() => derive.homeBadge(rooms.value))
  const activeSpace = computed(() => spaces.value.find((s) => s.id === activeSpaceId.value) ?? null)
  const activeRoom = computed(() => rooms.value.find((r) => r.id === activeRoomId.value) ?? null)
  const joinableSpaceChannels = computed(() =>
    derive.joinableSpaceChannels(selection.spaceChildren.value, rooms.value),
  )

  function refreshLists(): void {
    // Before the first sync is prepared the client knows only some rooms:
    // the saved lists stay until it knows them all.
    if (updating.value && !live) return
    stats.listRefreshes++
    try {
      const listed = client.listRooms()
      const listedIds = new Set(listed.map((r) => r.id))
      // A room just left stays hidden until the client has once stopped
      // listing it, so it does not flicker back from a stale sync.
      for (const id of [...justLeft]) if (!listedIds.has(id)) justLeft.delete(id)
      // Unchanged records stay the same objects, and an unchanged list the
      // same list: every sync re-reads the lists, and a new object for each of
      // a thousand rows would redraw them all.
      rooms.value = keepUnchanged(
        rooms.value,
        listed.filter((r) => !justLeft.has(r.id)),
      )
    } catch {
      console.warn('[chat] listRooms failed; keeping previous list')
    }
    try {
      spaces.value = keepUnchanged(spaces.value, client.listSpaces())
    } catch {
      console.warn('[chat] listSpaces failed; keeping previous list')
    }
    if (
      activeSpaceId.value !== derive.HOME &&
      !spaces.value.some((s) => s.id === activeSpaceId.value)
    ) {
      activeSpaceId.value = derive.HOME
    }
    refreshPresence()
    if (activeRoomId.value) {
      try {
        selection.activeMembers.value = client.getRoomMembers(activeRoomId.value)
      } catch {
        // keep the previous members
      }
    }
    lookUpGhostSpaces()
    markFirstCompleteList()
    if (live) (savedOnce ? laterSave : firstSave).schedule()
  }

  let restoring: { userId: string; epoch: number; done: Promise<boolean> } | null = null

  /**
   * Shows the account's lists from its last session while the client starts;
   * says whether there were any to show. Asked again for the same account and
   * start, it reads them once.
   */
  function restoreSaved(userId: string): Promise<boolean> {
    const epoch = account.epoch
    if (restoring?.userId === userId && restoring.epoch === epoch) return restoring.done
    // Where the benchmarks time the sidebar's first paint from.
    globalThis.performance?.mark?.('velmo:lists-asked')
    const done = client.loadSavedLists(userId).then((saved) => {
      if (!saved || epoch !== account.epoch || live || rooms.value.length > 0) return false
      rooms.value = saved.rooms
      spaces.value = saved.spaces
      updating.value = true
      return true
    })
    restoring = { userId, epoch, done }
    return done
  }

  /**
   * Shows the lists a sign-in's first sync gives, read before the client has
   * processed it; they stand in, marked as updating, until it has. They are
   * newer than any kept from a last session.
   */
  function showFirstSync(lists: SavedLists): void {
    if (live) return
    rooms.value = lists.rooms
    spaces.value = lists.spaces
    updating.value = true
  }

  /** The first sync is prepared: from now on the lists are the client's. */
  function goLive(): void {
    live = true
    updating.value = false
    refreshLists()
  }

  let savedOnce = false
  function save(): void {
    if (!live || !account.userId) return
    savedOnce = true
    void client.storeSavedLists(account.userId, { rooms: rooms.value, spaces: spaces.value })
  }
  const firstSave = coalesced(FIRST_SAVE_MS, save)
  const laterSave = coalesced(SAVE_EVERY_MS, save)

  function refreshPresence(): void {
    const next: Record<string, string> = { ...presence.value }
    if (account.userId) next[account.userId] = 'online'
    for (const room of rooms.value) {
      if (room.dmUserId) next[room.dmUserId] = client.getPresence(room.dmUserId)
    }
    presence.value = next
  }

  function lookUpGhostSpaces(): void {
    const asked = account.epoch
    const listed = new Set(spaces.value.map((s) => s.id))
    for (const room of rooms.value) {
      const parent = room.parentSpaceId
      if (!parent || listed.has(parent) || parent in ghostNames.value) continue
      ghostNames.value = { ...ghostNames.value, [parent]: '' }
      void client.getSpaceMeta(parent).then((meta) => {
        if (!meta || asked !== account.epoch) return
        ghostMetas.value = { ...ghostMetas.value, [parent]: meta }
        ghostNames.value = { ...ghostNames.value, [parent]: meta.name }
      })
    }
  }

  const listTimer = coalesced(LIST_DEBOUNCE_MS, () => {
    refreshLists()
    if (selection.detailsOpen.value) selection.refreshDetails()
  })

  /** Re-reads the lists soon, once for any number of changes in the meantime. */
  function scheduleRefresh(): void {
    listTimer.schedule()
  }

  /** Re-reads now and a few times more: the server applies some changes with a delay. */
  function refreshSoon(): void {
    refreshLists()
    for (const ms of REFRESH_SOON_MS) account.timers.after(ms, refreshLists)
  }

  /** Re-reads once more when sync has normally brought the change just made. */
  function refreshAgainLater(): void {
    account.timers.after(REFRESH_AGAIN_MS, refreshLists)
  }

  /** Keeps a room the user just left out of the lists until the client drops it too. */
  function hideLeftRoom(roomId: string): void {
    justLeft.add(roomId)
  }

  function notePresence(userId: string): void {
    presenceEnabled.value = true
    presence.value = {
      ...presence.value,
      [userId]: userId === account.userId ? 'online' : client.getPresence(userId),
    }
  }

  function presenceOf(userId: string): string {
    if (!presenceEnabled.value || !userId) return 'unknown'
    return presence.value[userId] ?? 'unknown'
  }

  const spaceById = (id: string) => spaces.value.find((s) => s.id === id)

  function reset(): void {
    listTimer.cancel()
    firstSave.cancel()
    laterSave.cancel()
    savedOnce = false
    live = false
    updating.value = false
    rooms.value = []
    spaces.value = []
    presence.value = {}
    presenceEnabled.value = false
    ghostNames.value = {}
    ghostMetas.value = {}
    justLeft.clear()
  }

  return {
    rooms,
    spaces,
    presence,
    presenceEnabled,
    updating,
    ghostNames,
    ghostMetas,
    notificationCount,
    mentionCount,
    invites,
    sentInvites,
    favorites,
    channels,
    directs,
    ghostSpaces,
    branchlessChannels,
    homeBadge,
    activeSpace,
    activeRoom,
    joinableSpaceChannels,
    refreshLists,
    restoreSaved,
    showFirstSync,
    goLive,
    scheduleRefresh,
    refreshSoon,
    refreshAgainLater,
    hideLeftRoom,
    notePresence,
    presenceOf,
    spaceById,
    reset,
  }
}

export type RoomLists = ReturnType<typeof useRoomLists>
