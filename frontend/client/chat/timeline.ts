// The open room's timeline: its messages, where the unread ones start, who is
// typing, and paging back through older history.
import { ref, shallowRef } from 'vue'
import type { MessageDto } from '../timeline'
import type { ChatClient } from './clientService'
import type { RefreshStats, RoomLists } from './lists'
import type { Selection } from './selection'
import { keepUnchanged } from './keepRecords'
import { eager } from './timers'

// A change is shown at once; a storm of them is re-read at most this often.
const TIMELINE_WINDOW_MS = 60
const MARK_READ_DELAY_MS = 400
// How far back opening a room looks for the user's read position when more
// arrived while they were away than the first sync brought.
const MARKER_SEARCH_PAGES = 10

export type TimelineClient = Pick<
  ChatClient,
  | 'listMessages'
  | 'getReadUpTo'
  | 'getReadPosition'
  | 'isBeforeLoaded'
  | 'markRead'
  | 'loadOlderMessages'
>

export function useTimeline(
  client: TimelineClient,
  deps: { selection: Selection; lists: Pick<RoomLists, 'refreshSoon'>; stats: RefreshStats },
) {
  const { selection, lists, stats } = deps
  const { activeRoomId, view } = selection
  const messages = shallowRef<MessageDto[]>([])
  // Counts re-reads, changed or not: the room's state (its pins, say) comes
  // with timeline changes that may leave every message as it was.
  const revision = ref(0)
  const newMarkerId = ref<string | null>(null)
  const typingNames = ref<string[]>([])
  const loadingOlder = ref(false)
  const canLoadOlder = ref(true)

  function reloadTimeline(): void {
    stats.timelineReloads++
    revision.value++
    if (!activeRoomId.value) {
      messages.value = []
      return
    }
    try {
      // Unchanged messages stay the same objects, so only changed rows redraw.
      const next = keepUnchanged(messages.value, client.listMessages(activeRoomId.value))
      if (next !== messages.value) messages.value = next
    } catch {
      console.warn('[chat] listMessages failed; keeping previous timeline')
    }
  }
  const timelineTimer = eager(TIMELINE_WINDOW_MS, reloadTimeline)

  /** Re-reads the timeline at once, or at the end of the window when it was just read. */
  function scheduleReload(): void {
    timelineTimer.schedule()
  }

  // The user has just sent or changed something in the open room: its local
  // echo is shown in the next frame, not at the end of a window opened by
  // whatever else arrived in the last moments.
  let echoExpected = false
  function expectEcho(): void {
    echoExpected = true
  }

  /** The marker before the first unread message after `readId` (the read position by default). */
  function computeNewMarker(readId?: string): void {
    const roomId = activeRoomId.value
    const readUpTo = roomId ? client.getReadUpTo(roomId, readId) : null
    const list = messages.value
    const at = readUpTo ? list.findIndex((m) => m.id === readUpTo) : -1
    if (at === -1) {
      newMarkerId.value = null
      return
    }
    const next = list.slice(at + 1).find((m) => !m.isMe && !('system' in m && m.system))
    newMarkerId.value = next?.id ?? null
  }

  // What arrives while the user is looking at the room counts as read.
  let markReadTimer: ReturnType<typeof setTimeout> | null = null
  function markReadOnFocus(): void {
    if (typeof document === 'undefined' || !document.hasFocus() || view.value !== 'room') return
    if (markReadTimer) clearTimeout(markReadTimer)
    markReadTimer = setTimeout(() => {
      markReadTimer = null
      const roomId = activeRoomId.value
      if (!roomId || view.value !== 'room') return
      void client.markRead(roomId).then(lists.refreshSoon)
    }, MARK_READ_DELAY_MS)
  }

  /** A room was opened: its timeline from the start, with its unread marker. */
  function opened(): void {
    typingNames.value = []
    canLoadOlder.value = true
    reloadTimeline()
    const roomId = activeRoomId.value
    // Taken now: reading the room moves the user's receipt to its end soon.
    const readId = roomId ? client.getReadPosition(roomId) : null
    computeNewMarker(readId ?? undefined)
    if (roomId && readId && !newMarkerId.value) void findReadPosition(roomId, readId)
  }

  // Pages back until the read position is loaded, so the marker can be put
  // before the first unread message; gives up after a few pages (the newest
  // messages are shown meanwhile, as without a marker).
  async function findReadPosition(roomId: string, readId: string): Promise<void> {
    for (let page = 0; page < MARKER_SEARCH_PAGES; page++) {
      if (roomId !== activeRoomId.value || !client.isBeforeLoaded(roomId, readId)) break
      await loadOlder().catch(() => undefined)
      if (!canLoadOlder.value) break
    }
    if (roomId === activeRoomId.value) computeNewMarker(readId)
  }

  function clear(): void {
    messages.value = []
  }

  /** Takes a message off the screen before the server has confirmed it is gone. */
  function drop(eventId: string): void {
    messages.value = messages.value.filter((m) => m.id !== eventId)
  }

  // One page at a time; a second caller waits for the page already coming.
  let olderLoad: Promise<void> | null = null
  function loadOlder(): Promise<void> {
    if (olderLoad) return olderLoad
    const roomId = activeRoomId.value
    if (!roomId || !canLoadOlder.value) return Promise.resolve()
    loadingOlder.value = true
    olderLoad = (async () => {
      try {
        canLoadOlder.value = await client.loadOlderMessages(roomId)
        if (roomId === activeRoomId.value) reloadTimeline()
      } finally {
        loadingOlder.value = false
        olderLoad = null
      }
    })()
    return olderLoad
  }

  function timelineChanged(roomId: string): void {
    if (roomId !== activeRoomId.value) return
    if (echoExpected) {
      echoExpected = false
      timelineTimer.flush()
    } else scheduleReload()
    markReadOnFocus()
  }

  function typingChanged(roomId: string, names: string[]): void {
    if (roomId === activeRoomId.value) typingNames.value = names
  }

  function reset(): void {
    timelineTimer.cancel()
    echoExpected = false
    if (markReadTimer) clearTimeout(markReadTimer)
    markReadTimer = null
    messages.value = []
    newMarkerId.value = null
    typingNames.value = []
  }

  return {
    messages,
    revision,
    newMarkerId,
    typingNames,
    loadingOlder,
    canLoadOlder,
    reloadTimeline,
    scheduleReload,
    expectEcho,
    computeNewMarker,
    markReadOnFocus,
    opened,
    clear,
    drop,
    loadOlder,
    timelineChanged,
    typingChanged,
    reset,
  }
}

export type Timeline = ReturnType<typeof useTimeline>
