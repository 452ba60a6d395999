export {
  getRemoteProfile,
  getRoomPreview,
  getSpaceChildren,
  getSpaceMeta,
  joinPublicRoom,
  searchPublicRooms,
  searchUsers,
} from './directory'
export { getPinnedEventIds, isPinned, pinMessage, unpinMessage } from './pins'
export { getPresence, type PresenceState } from './presence'
export { trackRoomChanges } from './roomRecords'
export { listsOfFirstSync } from './syncedRooms'
export {
  acceptInvite,
  addRoomToSpace,
  createChannel,
  createGroup,
  createSpace,
  declineInvite,
  inviteToRoom,
  joinSpaceWithChannels,
  leaveRoom,
  removeRoomFromSpace,
  setFavourite,
  setRoomMuted,
  startDirectMessage,
} from './roomActions'
export {
  banMember,
  type BannedMemberDto,
  debugCreateEncryptedRoom,
  debugEnableEncryption,
  enableEncryption,
  getBannedMembers,
  getRoomDirectoryVisibility,
  getRoomPermissions,
  type HistoryVisibility,
  isRoomEncrypted,
  kickMember,
  type PermissionKey,
  PUBLIC_NOT_ENCRYPTABLE,
  renameRoom,
  type RoomPermissionsDto,
  setHistoryVisibility,
  setMemberPowerLevel,
  setRoomAvatar,
  setRoomDirectoryVisibility,
  setRoomPermission,
  setRoomPublic,
  setRoomRetention,
  setRoomTopic,
  unbanMember,
} from './roomAdmin'
export {
  asRecord,
  directRoomIds,
  externalLabel,
  isDirectRoom,
  isTwoPersonRoom,
  ownServerName,
  roleOf,
  roomDisplayName,
  serverNameOf,
  stateText,
} from './roomRules'
export {
  canPostIn,
  type Departure,
  departureFrom,
  getPinnedCount,
  getRoomDetails,
  getRoomLink,
  getRoomMembers,
  getSpaceMembers,
  isRoomMuted,
  listRooms,
  listSpaces,
  otherDmMember,
} from './rooms'
export {
  getSidebarPrefs,
  normalizeSidebarPrefs,
  setSidebarPrefs,
  SIDEBAR_DEFAULT_ORDER,
  SIDEBAR_PREFS_TYPE,
  type SidebarPrefs,
} from './sidebarPrefs'
export { SidebarPrefsModel } from './sidebarPrefsModel'
export { clearStuckUnread, readReceiptDiag, unreadDiag } from './unread'
