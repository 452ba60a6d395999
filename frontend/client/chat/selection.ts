// What the user has open: the space, the room, the room's side panel.
import { ref } from 'vue'
import type { MemberDto, RoomDetailsDto, SpaceChildDto } from '../core'
import type { ChatClient } from './clientService'
import { HOME } from './derived'

export type View = 'room' | 'mentions' | 'threads'

export type SelectionClient = Pick<ChatClient, 'getRoomDetails' | 'getSpaceChildren'>

export function useSelection(client: SelectionClient) {
  const activeSpaceId = ref<string>(HOME)
  const activeRoomId = ref<string | null>(null)
  const view = ref<View>('room')
  const activeMembers = ref<MemberDto[]>([])
  const detailsOpen = ref(false)
  const details = ref<RoomDetailsDto | null>(null)
  const spaceChildren = ref<SpaceChildDto[]>([])
  const jumpToMessageId = ref<string | null>(null)
  const pinnedPanelOpen = ref(false)

  function refreshDetails(): void {
    details.value = activeRoomId.value ? client.getRoomDetails(activeRoomId.value) : null
  }

  function toggleDetails(): void {
    detailsOpen.value = !detailsOpen.value
    if (detailsOpen.value) refreshDetails()
  }

  async function loadSpaceChildren(spaceId: string): Promise<void> {
    const children = await client.getSpaceChildren(spaceId)
    if (activeSpaceId.value === spaceId) spaceChildren.value = children
  }

  function reset(): void {
    activeSpaceId.value = HOME
    activeRoomId.value = null
    view.value = 'room'
    activeMembers.value = []
    details.value = null
    detailsOpen.value = false
    spaceChildren.value = []
    pinnedPanelOpen.value = false
  }

  return {
    activeSpaceId,
    activeRoomId,
    view,
    activeMembers,
    detailsOpen,
    details,
    spaceChildren,
    jumpToMessageId,
    pinnedPanelOpen,
    refreshDetails,
    toggleDetails,
    loadSpaceChildren,
    reset,
  }
}

export type Selection = ReturnType<typeof useSelection>
