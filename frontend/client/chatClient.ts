// The client service: the one module through which the front end talks to the
// homeserver. Everything it hands out is a plain record; callers never see a
// live SDK object.
export { startChat, stopChat, presenceStatus } from './lifecycle'
export { getClient, getMyUserId, getMyDeviceId, NOT_CONNECTED, type ClientSession } from './state'
export type { ChatCallbacks, NotificationRecord, CallNotifyRecord } from './callbacks'
export { clearStuckUnread, unreadDiag, readReceiptDiag } from './unread'
export {
  listRooms,
  listSpaces,
  getRoomMembers,
  getSpaceMembers,
  getRoomDetails,
  otherDmMember,
  getRoomLink,
  isRoomMuted,
} from './rooms'
export {
  createSpace,
  joinSpaceWithChannels,
  addRoomToSpace,
  removeRoomFromSpace,
  startDirectMessage,
  createGroup,
  createChannel,
  acceptInvite,
  declineInvite,
  leaveRoom,
  inviteToRoom,
  setRoomMuted,
  setFavourite,
} from './roomActions'
export {
  getSpaceChildren,
  getSpaceMeta,
  searchPublicRooms,
  joinPublicRoom,
  getRoomPreview,
  searchUsers,
  getRemoteProfile,
} from './directory'
export { directRoomIds, isTwoPersonRoom, roomDisplayName, externalLabel, roleOf } from './roomRules'
export { avatarHttpUrl, mediaHttpUrl } from './mediaUrls'
export { listMessages, loadOlderMessages, getReadUpTo } from './messages'
export {
  sendMessage,
  sendReply,
  editMessage,
  deleteMessage,
  toggleReaction,
  retrySend,
  cancelSend,
  sendTyping,
  markRead,
} from './sending'
export { markdownToHtml, buildMessageContent } from './formatting'
export { getPresence } from './presence'
export {
  getSidebarPrefs,
  setSidebarPrefs,
  normalizeSidebarPrefs,
  SIDEBAR_PREFS_TYPE,
  SIDEBAR_DEFAULT_ORDER,
  type SidebarPrefs,
} from './sidebarPrefs'
export type * from './dto'
export type { MessageDto } from './messageDto'
export {
  getSecurityStatus,
  isAccountUnencrypted,
  setupSecureBackup,
  restoreWithRecoveryKey,
  recoverHistoryAndRefresh,
  prepareEncryption,
  EMPTY_SECURITY,
  type SecurityStatus,
} from './security'
export {
  getRtcFocusUrl,
  getOpenIdToken,
  getIceServers,
  getRtcSession,
  hasOngoingCall,
  joinRtcMembership,
  leaveRtcMembership,
  clearOwnCallMemberships,
  clearPeerCallMemberships,
  clearStaleSelfMemberships,
  ensureCallPowerLevels,
  sendCallNotify,
  callEventLevels,
  type RtcSessionView,
  type RtcFocus,
  type OpenIdToken,
  type IceServer,
} from './calls'
export {
  sendAttachment,
  loadAuthedMedia,
  fetchMediaDataUrl,
  fetchAccountAvatarDataUrl,
  uploadMedia,
  safeFileName,
  msgtypeFor,
  type UploadProgress,
  type SendAttachmentOptions,
} from './media'
export {
  getMyProfile,
  loadMyProfileFromServer,
  setDisplayName,
  setMyAvatar,
  getMyStatusMessage,
  setMyStatusMessage,
  supportsExtendedProfiles,
  getMyExtendedProfile,
  setMyBio,
  setMyTimezone,
  getUserCard,
  getUserCardExtras,
  setUserIgnored,
  type ProfileDto,
  type UserCardDto,
  type UserCardExtrasDto,
  type ExtendedProfile,
} from './profiles'
export {
  renameRoom,
  setRoomTopic,
  setRoomAvatar,
  setMemberPowerLevel,
  kickMember,
  banMember,
  unbanMember,
  getBannedMembers,
  getRoomPermissions,
  setRoomPermission,
  setRoomPublic,
  setHistoryVisibility,
  getRoomDirectoryVisibility,
  setRoomDirectoryVisibility,
  setRoomRetention,
  enableEncryption,
  isRoomEncrypted,
  debugEnableEncryption,
  debugCreateEncryptedRoom,
  PUBLIC_NOT_ENCRYPTABLE,
  type RoomPermissionsDto,
  type BannedMemberDto,
  type PermissionKey,
  type HistoryVisibility,
} from './roomAdmin'
export {
  startGame,
  sendGameAction,
  listGameEvents,
  loadGame,
  findGameStart,
  resolveGameStart,
  listActiveGames,
  saveGameLayout,
  loadGameLayout,
  reconcileGames,
  resumeAutoResponses,
  autoRespond,
  handleGameEvent,
  type GameActionInput,
} from './games'
export type { GameStart, GameAction, ActiveGame, GameResult, GameKind } from '@/games/types'
