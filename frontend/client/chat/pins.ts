// Pinning messages of the open room.
import { computed } from 'vue'
import type { ChatClient } from './clientService'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

export type PinsClient = Pick<ChatClient, 'getPinnedEventIds' | 'pinMessage' | 'unpinMessage'>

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

  return { isPinned, pinMessage, unpinMessage }
}

export type Pins = ReturnType<typeof usePins>
