import { defineStore } from 'pinia'
import { useAuthStore } from '@/accounts/authStore'
import * as client from '../chatClient'
import { accountScope } from './account'
import { useDrafts } from './drafts'
import { useGames } from './games'
import { useLifecycle } from './lifecycle'
import { type RefreshStats, useRoomLists } from './lists'
import { useNavigation } from './navigation'
import { usePins } from './pins'
import { useProfile } from './profile'
import { useRoomActions } from './roomActions'
import { useRoomAdmin } from './roomAdmin'
import { useSecurity } from './security'
import { useSelection } from './selection'
import { useSending } from './sending'
import { useSidebar } from './sidebar'
import { useSpaces } from './spaces'
import { useStanding } from './standing'
import { useTimeline } from './timeline'

export type { ReplyTarget } from './sending'

/**
 * The signed-in account as the screens see it: lists, selection, timeline,
 * drafts and counts. It follows the client service through its events and
 * re-reads plain records; nothing live from the SDK is kept here. Each part
 * is a slice of its own (this folder's other files); this store puts them
 * together and is the one way the screens reach them.
 */
export const useChatStore = defineStore('chat', () => {
  const account = accountScope()
  // Not reactive: counts that tests and benchmarks read, the screens never.
  const stats: RefreshStats = { listRefreshes: 0, timelineReloads: 0 }
  const selection = useSelection(client)
  const lists = useRoomLists(client, { selection, account, stats })
  const timeline = useTimeline(client, { selection, lists, stats })
  const sending = useSending(client, { selection, timeline })
  const drafts = useDrafts()
  const navigation = useNavigation(client, { selection, lists, timeline, sending })
  const roomActions = useRoomActions(client, { selection, lists, navigation })
  const spaces = useSpaces(client, { selection, lists, navigation })
  const admin = useRoomAdmin(client, { selection, lists })
  const pins = usePins(client, { selection, timeline })
  const standing = useStanding(client, { selection, lists, timeline })
  const security = useSecurity(client, {
    account,
    selection,
    timeline,
    consumeSetupPassword: () => useAuthStore().consumeSetupPassword(),
  })
  const games = useGames(client, { selection, timeline })
  const profile = useProfile(client, { account })
  const sidebar = useSidebar(client)
  const lifecycle = useLifecycle(client, {
    account,
    rooms: lists.rooms,
    owner: () => useAuthStore(),
    handlers: {
      onRoomsChanged: lists.scheduleRefresh,
      onFirstSyncLists: lists.showFirstSync,
      onTimeline: timeline.timelineChanged,
      onTyping: timeline.typingChanged,
      onPresence: lists.notePresence,
      onGameEvent: games.gameEventArrived,
      onIdentityChanged: security.noteIdentityChange,
      onSelfTrustChanged: security.selfTrustChanged,
      onSidebarPrefs: sidebar.sidebarPrefsArrived,
    },
    opening(userId) {
      drafts.openDrafts(userId)
      void lists.restoreSaved(userId)
    },
    started() {
      lists.refreshLists()
      profile.refreshMyProfile()
      sidebar.loadSidebarPrefs()
      profile.fetchMyProfile()
      void security.encryptionStartUp()
    },
    prepared() {
      lists.goLive()
      // A conversation opened from the saved lists was opened before the
      // client knew it: open it again now that it does.
      if (selection.activeRoomId.value) navigation.selectRoom(selection.activeRoomId.value)
    },
    focused: timeline.markReadOnFocus,
    resetSlices() {
      for (const slice of [selection, lists, timeline, sending, security, profile, sidebar, pins])
        slice.reset()
      drafts.closeDrafts()
    },
  })

  return {
    // state
    started: lifecycle.started,
    syncState: lifecycle.syncState,
    startError: lifecycle.startError,
    preparedOnce: lifecycle.preparedOnce,
    rooms: lists.rooms,
    spaces: lists.spaces,
    activeSpaceId: selection.activeSpaceId,
    activeRoomId: selection.activeRoomId,
    view: selection.view,
    messages: timeline.messages,
    newMarkerId: timeline.newMarkerId,
    activeMembers: selection.activeMembers,
    typingNames: timeline.typingNames,
    replyingTo: sending.replyingTo,
    loadingOlder: timeline.loadingOlder,
    canLoadOlder: timeline.canLoadOlder,
    detailsOpen: selection.detailsOpen,
    details: selection.details,
    presence: lists.presence,
    presenceEnabled: lists.presenceEnabled,
    listUpdating: lists.updating,
    ghostNames: lists.ghostNames,
    ghostMetas: lists.ghostMetas,
    sidebarPrefs: sidebar.sidebarPrefs,
    spaceChildren: selection.spaceChildren,
    jumpToMessageId: selection.jumpToMessageId,
    pinnedPanelOpen: selection.pinnedPanelOpen,
    pinnedMessages: pins.pinnedMessages,
    gameTick: games.gameTick,
    security: security.security,
    identityNoticeIds: security.identityNoticeIds,
    pendingRecoveryCode: security.pendingRecoveryCode,
    settingUp: security.settingUp,
    myProfile: profile.myProfile,
    myStatus: profile.myStatus,
    accountAvatars: profile.accountAvatars,
    uploadProgress: sending.uploadProgress,
    pinnedCount: pins.pinnedCount,
    canPost: standing.canPost,
    departure: standing.departure,
    // derived
    notificationCount: lists.notificationCount,
    mentionCount: lists.mentionCount,
    invites: lists.invites,
    sentInvites: lists.sentInvites,
    favorites: lists.favorites,
    channels: lists.channels,
    directs: lists.directs,
    ghostSpaces: lists.ghostSpaces,
    branchlessChannels: lists.branchlessChannels,
    homeBadge: lists.homeBadge,
    activeSpace: lists.activeSpace,
    activeRoom: lists.activeRoom,
    ready: lifecycle.ready,
    joinableSpaceChannels: lists.joinableSpaceChannels,
    identityNotices: security.identityNotices,
    gameTurnRooms: games.gameTurnRooms,
    stats,
    // games
    startGame: games.startGame,
    gameAction: games.gameAction,
    // profile and files
    refreshMyProfile: profile.refreshMyProfile,
    setMyDisplayName: profile.setMyDisplayName,
    setMyAvatar: profile.setMyAvatar,
    setMyStatus: profile.setMyStatus,
    sendFile: sending.sendFile,
    // selected-room administration
    enableEncryption: admin.enableEncryption,
    renameRoom: admin.renameRoom,
    setRoomAvatar: admin.setRoomAvatar,
    inviteMember: admin.inviteMember,
    setRoomTopic: admin.setRoomTopic,
    setMemberPowerLevel: admin.setMemberPowerLevel,
    kickMember: admin.kickMember,
    banMember: admin.banMember,
    unbanMember: admin.unbanMember,
    bannedMembers: admin.bannedMembers,
    setRoomPublic: admin.setRoomPublic,
    setHistoryVisibility: admin.setHistoryVisibility,
    setRoomRetention: admin.setRoomRetention,
    roomPermissions: admin.roomPermissions,
    setRoomPermission: admin.setRoomPermission,
    setRoomDirectoryListed: admin.setRoomDirectoryListed,
    roomDirectoryListed: admin.roomDirectoryListed,
    setFavourite: admin.setFavourite,
    setRoomMuted: admin.setRoomMuted,
    // pinned messages of the selected room
    isPinned: pins.isPinned,
    openPinned: pins.openPinned,
    closePinned: pins.closePinned,
    refreshPinned: pins.refreshPinned,
    pinMessage: pins.pinMessage,
    unpinMessage: pins.unpinMessage,
    // security
    refreshSecurity: security.refreshSecurity,
    setupSecureBackup: security.setupSecureBackup,
    restoreWithRecoveryKey: security.restoreWithRecoveryKey,
    dismissRecoveryCode: security.dismissRecoveryCode,
    // lifecycle and navigation
    start: lifecycle.start,
    showSavedLists: lists.restoreSaved,
    reset: lifecycle.reset,
    selectRoom: navigation.selectRoom,
    setActiveSpace: navigation.setActiveSpace,
    presenceOf: lists.presenceOf,
    toggleDetails: selection.toggleDetails,
    loadOlder: timeline.loadOlder,
    jumpToMessage: pins.jumpToMessage,
    // sending
    send: sending.send,
    messageOverLimit: sending.messageOverLimit,
    uploadLimit: sending.uploadLimit,
    setReplyTo: sending.setReplyTo,
    clearReplyTo: sending.clearReplyTo,
    editMessage: sending.editMessage,
    deleteMessage: sending.deleteMessage,
    retrySend: sending.retrySend,
    cancelSend: sending.cancelSend,
    toggleReaction: sending.toggleReaction,
    sendTyping: sending.sendTyping,
    getDraft: drafts.getDraft,
    setDraft: drafts.setDraft,
    // rooms
    createChannel: roomActions.createChannel,
    startDM: roomActions.startDM,
    createGroup: roomActions.createGroup,
    acceptInvite: roomActions.acceptInvite,
    declineInvite: roomActions.declineInvite,
    joinPublicRoom: roomActions.joinPublicRoom,
    getRoomPreview: roomActions.getRoomPreview,
    searchPeople: roomActions.searchPeople,
    searchPublicRooms: roomActions.searchPublicRooms,
    leaveRoom: roomActions.leaveRoom,
    leaveRoomById: roomActions.leaveRoomById,
    markRoomReadById: roomActions.markRoomReadById,
    roomMuted: roomActions.roomMuted,
    muteRoomById: roomActions.muteRoomById,
    setRoomFavourite: roomActions.setRoomFavourite,
    roomLink: roomActions.roomLink,
    // spaces
    createSpace: spaces.createSpace,
    joinSpaceChannel: spaces.joinSpaceChannel,
    joinSpace: spaces.joinSpace,
    addChannelToSpace: spaces.addChannelToSpace,
    removeChannelFromSpace: spaces.removeChannelFromSpace,
    acceptSpaceInvite: spaces.acceptSpaceInvite,
    declineSpaceInvite: spaces.declineSpaceInvite,
    leaveSpace: spaces.leaveSpace,
    spaceMembers: spaces.spaceMembers,
    spacePermissions: spaces.spacePermissions,
    renameSpace: spaces.renameSpace,
    setSpaceTopic: spaces.setSpaceTopic,
    setSpaceAvatar: spaces.setSpaceAvatar,
    setSpacePublic: spaces.setSpacePublic,
    inviteToSpace: spaces.inviteToSpace,
    removeSpaceMember: spaces.removeSpaceMember,
    setSpaceMemberRole: spaces.setSpaceMemberRole,
    channelsInSpace: spaces.channelsInSpace,
    spaceMoreCount: spaces.spaceMoreCount,
    spaceBadge: spaces.spaceBadge,
    ghostMeta: spaces.ghostMeta,
    // sidebar
    moveSection: sidebar.moveSection,
    toggleSectionFolded: sidebar.toggleSectionFolded,
    toggleSectionHidden: sidebar.toggleSectionHidden,
    dismissIdentityNotice: security.dismissIdentityNotice,
  }
})
