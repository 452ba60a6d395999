// Pinning messages of the open room, and the panel that lists them.
import { computed, ref, watch } from 'vue'
import type { MessageDto } from '../chatClient'
import type { ChatClient } from './clientService'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

export type PinsClient = Pick<
  ChatClient,
  'getPinnedEventIds' | 'getPinnedCount' | 'getPinnedMessages' | 'pinMessage' | 'unpinMessage'
>

export function usePins(
  client: PinsClient,
  deps: {
    selection: Pick<
      Selection,
      'activeRoomId' | 'details' | 'refreshDetails' | 'pinnedPanelOpen' | 'jumpToMessageId'
    >
    timeline: Pick<Timeline, 'revision'>
  },
) {
  const { activeRoomId, details, refreshDetails, pinnedPanelOpen, jumpToMessageId } = deps.selection
  const { revision } = deps.timeline
  const pinnedMessages = ref<MessageDto[]>([])

  // The pin list arrives as a state event, which also reloads the timeline;
  // reading the ids again whenever the timeline is re-read or the details change keeps
  // every "Pin" and "Unpin" toggle in step without a listener of its own.
  // The same set is kept while the ids are the same: every row asks it, and a
  // new set on each re-read would make every row ask again.
  const pinnedIds = computed<ReadonlySet<string>>((previous) => {
    void revision.value
    void details.value
    const roomId = activeRoomId.value
    const next = new Set(roomId ? client.getPinnedEventIds(roomId) : [])
    if (previous && previous.size === next.size && [...next].every((id) => previous.has(id)))
      return previous
    return next
  })

  // Read on the same occasions as the ids, so the header's count keeps step
  // with the toggles; pins of messages since deleted are not counted.
  const pinnedCount = computed(() => {
    void revision.value
    void details.value
    const roomId = activeRoomId.value
    return roomId ? client.getPinnedCount(roomId) : 0
  })

  function isPinned(eventId: string): boolean {
    return pinnedIds.value.has(eventId)
  }

  function loadPinnedMessages(): void {
    const roomId = activeRoomId.value
    pinnedMessages.value = roomId ? client.getPinnedMessages(roomId) : []
  }

  /** Reads the open room's pinned messages and its pinned count again. */
  function refreshPinned(): void {
    loadPinnedMessages()
    refreshDetails()
  }

  function openPinned(): void {
    if (!activeRoomId.value) return
    refreshPinned()
    pinnedPanelOpen.value = true
  }

  function closePinned(): void {
    pinnedPanelOpen.value = false
  }

  /** Closes the panel and asks the message list to scroll to the message. */
  function jumpToMessage(eventId: string): void {
    closePinned()
    jumpToMessageId.value = eventId
  }

  // Another room closes the panel; a pin changed by someone else (or a
  // message that loaded meanwhile) shows while it is open.
  watch(activeRoomId, () => {
    closePinned()
    pinnedMessages.value = []
  })
  watch(revision, () => {
    if (pinnedPanelOpen.value) loadPinnedMessages()
  })

  /** Changes a pin of the open room; the details' pinned count follows. */
  async function onSelected(run: (roomId: string) => Promise<void>): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    await run(roomId)
    if (activeRoomId.value === roomId) refreshPinned()
  }

  const pinMessage = (eventId: string) => onSelected((id) => client.pinMessage(id, eventId))
  const unpinMessage = (eventId: string) => onSelected((id) => client.unpinMessage(id, eventId))

  function reset(): void {
    closePinned()
    pinnedMessages.value = []
  }

  return {
    pinnedMessages,
    pinnedCount,
    isPinned,
    refreshPinned,
    openPinned,
    closePinned,
    jumpToMessage,
    pinMessage,
    unpinMessage,
    reset,
  }
}

export type Pins = ReturnType<typeof usePins>
