// Administration of the open room: name, topic, picture, members and their
// power, bans, visibility, history, retention and permissions.
import type { HistoryVisibility, PermissionKey } from '../rooms'
import type { ChatClient } from './clientService'
import type { RoomLists } from './lists'
import type { Selection } from './selection'

export type RoomAdminClient = Pick<
  ChatClient,
  | 'enableEncryption'
  | 'renameRoom'
  | 'setRoomAvatar'
  | 'inviteToRoom'
  | 'setRoomTopic'
  | 'setMemberPowerLevel'
  | 'kickMember'
  | 'banMember'
  | 'unbanMember'
  | 'getBannedMembers'
  | 'setRoomPublic'
  | 'setHistoryVisibility'
  | 'setRoomRetention'
  | 'getRoomPermissions'
  | 'setRoomPermission'
  | 'setRoomDirectoryVisibility'
  | 'getRoomDirectoryVisibility'
  | 'setFavourite'
  | 'setRoomMuted'
>

export function useRoomAdmin(
  client: RoomAdminClient,
  deps: { selection: Selection; lists: Pick<RoomLists, 'refreshLists'> },
) {
  const { activeRoomId, refreshDetails } = deps.selection
  const { refreshLists } = deps.lists

  /**
   * Runs a change on the open room; the side panel shows it at once, and the
   * lists too when the change shows there (a name, a picture, members).
   */
  async function onSelected<T>(
    run: (roomId: string) => Promise<T>,
    after: { lists?: boolean } = {},
  ): Promise<T | undefined> {
    const roomId = activeRoomId.value
    if (!roomId) return undefined
    const result = await run(roomId)
    refreshDetails()
    if (after.lists) refreshLists()
    return result
  }

  const enableEncryption = () => onSelected((id) => client.enableEncryption(id), { lists: true })

  async function renameRoom(name: string): Promise<void> {
    if (!name.trim()) return
    await onSelected((id) => client.renameRoom(id, name.trim()), { lists: true })
  }

  const setRoomAvatar = (file: File) =>
    onSelected((id) => client.setRoomAvatar(id, file), { lists: true })

  const inviteMember = (userId: string) =>
    onSelected((id) => client.inviteToRoom(id, userId), { lists: true })

  const setRoomTopic = (topic: string) => onSelected((id) => client.setRoomTopic(id, topic))

  const setMemberPowerLevel = (userId: string, level: number) =>
    onSelected((id) => client.setMemberPowerLevel(id, userId, level))

  const kickMember = (userId: string) =>
    onSelected((id) => client.kickMember(id, userId), { lists: true })

  const banMember = (userId: string) =>
    onSelected((id) => client.banMember(id, userId), { lists: true })

  const unbanMember = (userId: string) => onSelected((id) => client.unbanMember(id, userId))

  function bannedMembers() {
    return activeRoomId.value ? client.getBannedMembers(activeRoomId.value) : []
  }

  const setRoomPublic = (isPublic: boolean) =>
    onSelected((id) => client.setRoomPublic(id, isPublic), { lists: true })

  const setHistoryVisibility = (value: HistoryVisibility) =>
    onSelected((id) => client.setHistoryVisibility(id, value))

  /** `null` keeps messages for ever. */
  const setRoomRetention = (ms: number | null) =>
    onSelected((id) => client.setRoomRetention(id, ms ?? 0), { lists: true })

  function roomPermissions() {
    return activeRoomId.value ? client.getRoomPermissions(activeRoomId.value) : null
  }

  const setRoomPermission = (key: PermissionKey, level: number) =>
    onSelected((id) => client.setRoomPermission(id, key, level))

  const setRoomDirectoryListed = (listed: boolean) =>
    onSelected((id) => client.setRoomDirectoryVisibility(id, listed))

  async function roomDirectoryListed(): Promise<boolean> {
    return activeRoomId.value ? client.getRoomDirectoryVisibility(activeRoomId.value) : false
  }

  const setFavourite = (favourite: boolean) =>
    onSelected((id) => client.setFavourite(id, favourite), { lists: true })

  const setRoomMuted = (muted: boolean) =>
    onSelected((id) => client.setRoomMuted(id, muted), { lists: true })

  return {
    enableEncryption,
    renameRoom,
    setRoomAvatar,
    inviteMember,
    setRoomTopic,
    setMemberPowerLevel,
    kickMember,
    banMember,
    unbanMember,
    bannedMembers,
    setRoomPublic,
    setHistoryVisibility,
    setRoomRetention,
    roomPermissions,
    setRoomPermission,
    setRoomDirectoryListed,
    roomDirectoryListed,
    setFavourite,
    setRoomMuted,
  }
}
