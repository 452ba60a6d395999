// Moving around: opening a room, switching the space in scope, and closing a
// room that was left or fell out of scope.
import type { ChatClient } from './clientService'
import * as derive from './derived'
import type { RoomLists } from './lists'
import type { Selection } from './selection'
import type { Sending } from './sending'
import type { Timeline } from './timeline'

export type NavigationClient = Pick<ChatClient, 'getRoomMembers' | 'prepareEncryption' | 'markRead'>

export function useNavigation(
  client: NavigationClient,
  deps: {
    selection: Selection
    lists: Pick<RoomLists, 'rooms' | 'spaces' | 'refreshSoon'>
    timeline: Pick<Timeline, 'opened' | 'clear'>
    sending: Pick<Sending, 'clearReplyTo'>
  },
) {
  const { selection, lists, timeline, sending } = deps
  const { activeRoomId, activeSpaceId, view } = selection

  function selectRoom(roomId: string): void {
    view.value = 'room'
    activeRoomId.value = roomId
    sending.clearReplyTo()
    timeline.opened()
    try {
      selection.activeMembers.value = client.getRoomMembers(roomId)
    } catch {
      selection.activeMembers.value = []
    }
    selection.refreshDetails()
    // Keys go out while the user is still reading, so the first message sends at once.
    client.prepareEncryption(roomId)
    void client.markRead(roomId).then(lists.refreshSoon)
  }

  /** Nothing is open any more: the room was left or declined. */
  function closeRoom(): void {
    activeRoomId.value = null
    timeline.clear()
  }

  function setActiveSpace(id: string): void {
    const changed = id !== activeSpaceId.value
    activeSpaceId.value = id
    selection.spaceChildren.value = []
    if (id !== derive.HOME) void selection.loadSpaceChildren(id)
    if (
      changed &&
      activeRoomId.value &&
      !derive.visibleInScope(activeRoomId.value, lists.rooms.value, lists.spaces.value, id)
    ) {
      closeRoom()
      view.value = 'room'
    }
  }

  return { selectRoom, closeRoom, setActiveSpace }
}

export type Navigation = ReturnType<typeof useNavigation>
