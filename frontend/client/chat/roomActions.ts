// Rooms as a whole: creating, joining, accepting and declining, leaving,
// favourites, muting and reading; and finding people and public rooms.
import type { ChatClient } from './clientService'
import * as derive from './derived'
import type { RoomLists } from './lists'
import type { Navigation } from './navigation'
import type { Selection } from './selection'

export type RoomActionsClient = Pick<
  ChatClient,
  | 'createChannel'
  | 'addRoomToSpace'
  | 'startDirectMessage'
  | 'createGroup'
  | 'acceptInvite'
  | 'declineInvite'
  | 'joinPublicRoom'
  | 'leaveRoom'
  | 'setFavourite'
  | 'markRead'
  | 'setRoomMuted'
  | 'isRoomMuted'
  | 'getRoomLink'
  | 'getRoomPreview'
  | 'searchUsers'
  | 'searchPublicRooms'
>

export function useRoomActions(
  client: RoomActionsClient,
  deps: { selection: Selection; lists: RoomLists; navigation: Navigation },
) {
  const { selection, lists, navigation } = deps
  const { activeRoomId } = selection
  const { refreshLists, refreshSoon } = lists
  const { selectRoom } = navigation

  /** A new channel lands in the space in scope, if any. */
  async function createChannel(name: string, encrypted = true): Promise<string> {
    const roomId = await client.createChannel(name.trim(), encrypted)
    const spaceId = selection.activeSpaceId.value
    if (spaceId !== derive.HOME) {
      await client
        .addRoomToSpace(spaceId, roomId)
        .then(() => selection.loadSpaceChildren(spaceId))
        .catch(() => undefined)
    }
    selectRoom(roomId)
    refreshSoon()
    return roomId
  }

  async function startDM(userId: string): Promise<string> {
    const roomId = await client.startDirectMessage(userId)
    refreshLists()
    selectRoom(roomId)
    return roomId
  }

  async function createGroup(userIds: string[], name?: string): Promise<string> {
    const roomId = await client.createGroup(userIds, name)
    refreshLists()
    selectRoom(roomId)
    return roomId
  }

  async function acceptInvite(roomId: string): Promise<void> {
    await client.acceptInvite(roomId)
    refreshLists()
    selectRoom(roomId)
  }

  async function declineInvite(roomId: string): Promise<void> {
    await client.declineInvite(roomId)
    if (activeRoomId.value === roomId) navigation.closeRoom()
    refreshLists()
  }

  /** Joins by id or alias; a space joined this way comes into scope. */
  async function joinPublicRoom(idOrAlias: string): Promise<string> {
    const roomId = await client.joinPublicRoom(idOrAlias)
    refreshLists()
    if (lists.spaces.value.some((s) => s.id === roomId)) navigation.setActiveSpace(roomId)
    else selectRoom(roomId)
    lists.refreshAgainLater()
    return roomId
  }

  async function leave(roomId: string, closeDetails: boolean): Promise<void> {
    await client.leaveRoom(roomId)
    lists.hideLeftRoom(roomId)
    if (activeRoomId.value === roomId) navigation.closeRoom()
    if (closeDetails) selection.detailsOpen.value = false
    refreshLists()
  }

  async function leaveRoomById(roomId: string): Promise<void> {
    await leave(roomId, false)
  }

  /** Leaves the open room from its side panel, which closes with it. */
  async function leaveRoom(): Promise<void> {
    if (activeRoomId.value) await leave(activeRoomId.value, true)
  }

  async function setRoomFavourite(roomId: string, favourite: boolean): Promise<void> {
    // The star moves at once; the next read of the lists has the server's word.
    lists.rooms.value = lists.rooms.value.map((r) =>
      r.id === roomId ? { ...r, isFavourite: favourite } : r,
    )
    try {
      await client.setFavourite(roomId, favourite)
    } finally {
      refreshLists()
    }
  }

  async function markRoomReadById(roomId: string): Promise<void> {
    await client.markRead(roomId)
    refreshSoon()
  }

  async function muteRoomById(roomId: string, muted: boolean): Promise<void> {
    await client.setRoomMuted(roomId, muted)
    refreshSoon()
  }

  function roomMuted(roomId: string): boolean {
    return client.isRoomMuted(roomId)
  }

  function roomLink(): string {
    return activeRoomId.value ? client.getRoomLink(activeRoomId.value) : ''
  }

  function getRoomPreview(idOrAlias: string) {
    return client.getRoomPreview(idOrAlias)
  }

  function searchPeople(term: string) {
    return client.searchUsers(term)
  }

  function searchPublicRooms(term: string) {
    return client.searchPublicRooms(term)
  }

  return {
    createChannel,
    startDM,
    createGroup,
    acceptInvite,
    declineInvite,
    joinPublicRoom,
    leaveRoom,
    leaveRoomById,
    setRoomFavourite,
    markRoomReadById,
    muteRoomById,
    roomMuted,
    roomLink,
    getRoomPreview,
    searchPeople,
    searchPublicRooms,
  }
}
