// Pinning messages of the open room.
import { computed, ref, watch } from 'vue'
import type { ChatClient } from './clientService'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

export type PinsClient = Pick<
  ChatClient,
  'getPinnedEventIds' | 'getPinnedCount' | 'pinMessage' | 'unpinMessage'
>

export function usePins(
  client: PinsClient,
  deps: {
    selection: Pick<Selection, 'activeRoomId' | 'details' | 'refreshDetails'>
    timeline: Pick<Timeline, 'revision'>
  },
) {
  const { activeRoomId, details, refreshDetails } = deps.selection
  const { revision } = deps.timeline
  // The pin list arrives as a state event, which also reloads the timeline;
  // reading the ids again whenever the timeline is re-read or the details change keeps
  // every "Pin" and "Unpin" toggle in step without a listener of its own.
  const pinnedIds = computed<ReadonlySet<string>>(() => {
    void revision.value
    void details.value
    const roomId = activeRoomId.value
    return new Set(roomId ? client.getPinnedEventIds(roomId) : [])
  })

  // Read on the same occasions as the ids, so the header's count keeps step
  // with the toggles; pins of messages since deleted are not counted.
  const pinnedCount = computed(() => {
    void revision.value
    void details.value
    const roomId = activeRoomId.value
    return roomId ? client.getPinnedCount(roomId) : 0
  })

  // The list of pinned messages belongs to one room: it closes on leaving it.
  const pinnedPanelOpen = ref(false)
  watch(activeRoomId, () => (pinnedPanelOpen.value = false))

  function openPinned(): void {
    if (activeRoomId.value) pinnedPanelOpen.value = true
  }

  function isPinned(eventId: string): boolean {
    return pinnedIds.value.has(eventId)
  }

  /** Changes a pin of the open room; the details' pinned count follows. */
  async function onSelected(run: (roomId: string) => Promise<void>): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    await run(roomId)
    refreshDetails()
  }

  const pinMessage = (eventId: string) => onSelected((id) => client.pinMessage(id, eventId))
  const unpinMessage = (eventId: string) => onSelected((id) => client.unpinMessage(id, eventId))

  return { pinnedCount, pinnedPanelOpen, openPinned, isPinned, pinMessage, unpinMessage }
}

export type Pins = ReturnType<typeof usePins>
