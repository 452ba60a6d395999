// Where the user stands in the open room: whether they may write in it, and,
// once it has dropped out of their list, how they came to leave it.
import { computed } from 'vue'
import type { ChatClient } from './clientService'
import type { RoomLists } from './lists'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

export type StandingClient = Pick<ChatClient, 'canPostIn' | 'departureFrom'>

export function useStanding(
  client: StandingClient,
  deps: {
    selection: Pick<Selection, 'activeRoomId'>
    lists: Pick<RoomLists, 'rooms'>
    timeline: Pick<Timeline, 'revision'>
  },
) {
  const { activeRoomId } = deps.selection
  // A change of levels or membership arrives as room state, which re-reads
  // both the lists and the timeline: either is reason enough to ask again.
  function whenStateMayHaveChanged<T>(read: (roomId: string) => T, none: T) {
    return computed(() => {
      void deps.lists.rooms.value
      void deps.timeline.revision.value
      const roomId = activeRoomId.value
      return roomId ? read(roomId) : none
    })
  }

  const canPost = whenStateMayHaveChanged(client.canPostIn, false)
  const departure = whenStateMayHaveChanged(client.departureFrom, null)

  return { canPost, departure }
}

export type Standing = ReturnType<typeof useStanding>
