// Spaces: creating and joining them, their channels, their own settings and
// members, and the counts the space bar shows.
import type { ChatClient } from './clientService'
import * as derive from './derived'
import type { RoomLists } from './lists'
import type { Navigation } from './navigation'
import type { Selection } from './selection'

export type SpacesClient = Pick<
  ChatClient,
  | 'createSpace'
  | 'joinPublicRoom'
  | 'joinSpaceWithChannels'
  | 'addRoomToSpace'
  | 'removeRoomFromSpace'
  | 'acceptInvite'
  | 'declineInvite'
  | 'leaveRoom'
  | 'renameRoom'
  | 'setRoomTopic'
  | 'setRoomAvatar'
  | 'setRoomPublic'
  | 'setRoomDirectoryVisibility'
  | 'inviteToRoom'
  | 'kickMember'
  | 'setMemberPowerLevel'
  | 'getSpaceMembers'
  | 'getRoomPermissions'
>

export function useSpaces(
  client: SpacesClient,
  deps: { selection: Selection; lists: RoomLists; navigation: Navigation },
) {
  const { selection, lists, navigation } = deps
  const { activeSpaceId, activeRoomId } = selection
  const { refreshLists, refreshSoon, spaceById } = lists
  const { setActiveSpace } = navigation

  /** Re-reads the channels of the space if it is the one in scope. */
  async function reloadChildrenIfInScope(spaceId: string): Promise<void> {
    if (activeSpaceId.value === spaceId) await selection.loadSpaceChildren(spaceId)
  }

  async function createSpace(name: string, isPublic = false): Promise<string> {
    const spaceId = await client.createSpace(name, isPublic)
    refreshLists()
    setActiveSpace(spaceId)
    refreshSoon()
    return spaceId
  }

  async function joinSpaceChannel(roomId: string): Promise<string> {
    const joined = await client.joinPublicRoom(roomId)
    if (activeSpaceId.value !== derive.HOME) await selection.loadSpaceChildren(activeSpaceId.value)
    refreshLists()
    navigation.selectRoom(joined)
    refreshSoon()
    return joined
  }

  async function joinSpace(spaceId: string, roomIds: string[]): Promise<void> {
    await client.joinSpaceWithChannels(spaceId, roomIds)
    refreshLists()
  }

  async function addChannelToSpace(spaceId: string, roomId: string): Promise<void> {
    await client.addRoomToSpace(spaceId, roomId)
    await reloadChildrenIfInScope(spaceId)
    refreshSoon()
  }

  async function removeChannelFromSpace(spaceId: string, roomId: string): Promise<void> {
    await client.removeRoomFromSpace(spaceId, roomId)
    await reloadChildrenIfInScope(spaceId)
    refreshSoon()
  }

  async function acceptSpaceInvite(spaceId: string): Promise<void> {
    await client.acceptInvite(spaceId)
    refreshLists()
    setActiveSpace(spaceId)
    lists.refreshAgainLater()
  }

  async function declineSpaceInvite(spaceId: string): Promise<void> {
    await client.declineInvite(spaceId)
    if (activeSpaceId.value === spaceId) setActiveSpace(derive.HOME)
    refreshLists()
  }

  /** Leaving a space also closes its channel if one was open. */
  async function leaveSpace(spaceId: string): Promise<void> {
    const space = spaceById(spaceId)
    const selectedChild =
      activeRoomId.value !== null && (space?.childRoomIds.includes(activeRoomId.value) ?? false)
    await client.leaveRoom(spaceId)
    if (activeSpaceId.value === spaceId) setActiveSpace(derive.HOME)
    if (selectedChild) {
      navigation.closeRoom()
      selection.view.value = 'room'
    }
    refreshLists()
  }

  /** A space's own settings: the list shows the change now and once more when sync has it. */
  async function changeSpace(run: () => Promise<unknown>): Promise<void> {
    await run()
    refreshLists()
    lists.refreshAgainLater()
  }

  async function renameSpace(spaceId: string, name: string): Promise<void> {
    const trimmed = name.trim()
    if (!trimmed) return
    await changeSpace(() => client.renameRoom(spaceId, trimmed))
  }

  async function setSpaceTopic(spaceId: string, topic: string): Promise<void> {
    await changeSpace(() => client.setRoomTopic(spaceId, topic))
  }

  async function setSpaceAvatar(spaceId: string, file: File): Promise<void> {
    await changeSpace(() => client.setRoomAvatar(spaceId, file))
  }

  async function setSpacePublic(spaceId: string, isPublic: boolean): Promise<void> {
    await changeSpace(async () => {
      await client.setRoomPublic(spaceId, isPublic)
      // Public spaces are meant to be found; a refused listing leaves them joinable.
      if (isPublic) await client.setRoomDirectoryVisibility(spaceId, true).catch(() => undefined)
    })
  }

  /** Membership changes show in the lists at once; sync brings the rest. */
  async function changeMembers(run: () => Promise<unknown>): Promise<void> {
    await run()
    refreshLists()
  }

  async function inviteToSpace(spaceId: string, userId: string): Promise<void> {
    await changeMembers(() => client.inviteToRoom(spaceId, userId))
  }

  async function removeSpaceMember(spaceId: string, userId: string): Promise<void> {
    await changeMembers(() => client.kickMember(spaceId, userId))
  }

  async function setSpaceMemberRole(spaceId: string, userId: string, level: number): Promise<void> {
    await changeMembers(() => client.setMemberPowerLevel(spaceId, userId, level))
  }

  function spaceMembers(spaceId: string) {
    return client.getSpaceMembers(spaceId)
  }

  function spacePermissions(spaceId: string) {
    return client.getRoomPermissions(spaceId)
  }

  function channelsInSpace(spaceId: string) {
    return derive.channelsInSpace(lists.rooms.value, spaceById(spaceId))
  }

  function spaceMoreCount(spaceId: string): number {
    return derive.spaceMoreCount(lists.rooms.value, spaceById(spaceId))
  }

  function spaceBadge(spaceId: string) {
    return derive.spaceBadge(lists.rooms.value, spaceById(spaceId))
  }

  function ghostMeta(spaceId: string) {
    return lists.ghostMetas.value[spaceId] ?? null
  }

  return {
    createSpace,
    joinSpaceChannel,
    joinSpace,
    addChannelToSpace,
    removeChannelFromSpace,
    acceptSpaceInvite,
    declineSpaceInvite,
    leaveSpace,
    renameSpace,
    setSpaceTopic,
    setSpaceAvatar,
    setSpacePublic,
    inviteToSpace,
    removeSpaceMember,
    setSpaceMemberRole,
    spaceMembers,
    spacePermissions,
    channelsInSpace,
    spaceMoreCount,
    spaceBadge,
    ghostMeta,
  }
}
