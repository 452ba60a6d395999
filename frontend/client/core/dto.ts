// Plain records that the client service hands to stores and screens. They are
// copies, never live SDK objects, so reactivity and the views can hold them
// without reaching into the Matrix client.

export type MemberRole = 'admin' | 'moderator' | 'member'

export interface RoomDto {
  id: string
  name: string
  isDirect: boolean
  /** Timestamp of the last event in the loaded live timeline, 0 when empty. */
  lastTs: number
  /** Unread notifications, threads included. */
  unread: number
  mentionHighlight: number
  topic?: string
  memberCount: number
  avatarUrl?: string
  pendingInvite: boolean
  isEncrypted: boolean
  isFavourite: boolean
  canAddToSpace: boolean
  dmUserId?: string
  /** Short label of a foreign server, shown beside people and rooms from elsewhere. */
  external?: string
  /** The sidebar's last-message line; never set for invites. */
  preview?: string
  retentionMs?: number
  /** We asked someone into a direct conversation and they have not answered. */
  dmPartnerPending: boolean
  parentSpaceId?: string
}

export interface SpaceDto {
  id: string
  name: string
  avatarUrl?: string
  childRoomIds: string[]
  canManage: boolean
  pendingInvite: boolean
  isPublic: boolean
  topic?: string
  memberCount?: number
}

export interface SpaceChildDto {
  id: string
  name: string
  topic?: string
  memberCount: number
  avatarUrl?: string
  joined: boolean
  isSpace: boolean
  suggested: boolean
}

export interface SpaceMetaDto {
  id: string
  name: string
  memberCount: number
  avatarUrl?: string
  childCount: number
}

export interface MemberDto {
  userId: string
  displayName: string
  avatarUrl?: string
  /** Infinity for the creators of rooms whose version ranks creators above all levels. */
  powerLevel: number
  role: MemberRole
  /** Space member lists only: invited but not yet joined. */
  pending?: boolean
}

export interface PublicRoomDto {
  id: string
  name: string
  topic?: string
  memberCount: number
  avatarUrl?: string
  alias?: string
  joined: boolean
  isSpace: boolean
}

export interface RoomPreviewDto {
  id: string
  name: string
  topic?: string
  memberCount: number
}

export interface UserHitDto {
  userId: string
  displayName: string
  avatarUrl?: string
}

/** Another user's public profile as their homeserver reports it. */
export interface RemoteProfile {
  displayName?: string
  avatarUrl?: string
}

export interface RoomDetailsDto {
  id: string
  name: string
  topic: string
  isDirect: boolean
  isEncrypted: boolean
  isPublic: boolean
  memberCount: number
  avatarUrl?: string
  members: MemberDto[]
  /** Infinity when we created a room whose version ranks creators above all levels. */
  myPowerLevel: number
  joinRule: string
  historyVisibility: string
  guestAccess: boolean
  isFavourite: boolean
  isMuted: boolean
  pinnedCount: number
  canRename: boolean
  canSetAvatar: boolean
  canSetTopic: boolean
  canChangeAccess: boolean
  canChangeHistory: boolean
  canChangePermissions: boolean
  canPin: boolean
  canSetRetention: boolean
  canInvite: boolean
  canKick: boolean
  canBan: boolean
  retentionMs?: number
  external?: string
}

/**
 * What a web page says about itself, as the homeserver read it. Texts are
 * the page's own (anyone's), tidied to one line and a bounded length; the
 * picture is always our homeserver's copy, never the page's own address.
 */
export interface LinkPreviewDto {
  /** The address as it was asked for. */
  url: string
  title?: string
  description?: string
  siteName?: string
  /** An authenticated media address on the homeserver: load it with `loadAuthedMedia`. */
  image?: string
}

/** Order, hidden and folded sections of the sidebar, kept in account data. */
export interface SidebarPrefs {
  order: string[]
  hidden: string[]
  folded: string[]
}
