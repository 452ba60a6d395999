import type { SidebarPrefs } from './dto'

/** What a message that may deserve a desktop notification looks like. */
export interface NotificationRecord {
  roomId: string
  roomName: string
  senderName: string
  body: string
  isMention: boolean
  isDirect: boolean
  isThreadReply?: true
}

export interface CallNotifyRecord {
  roomId: string
  callId: string
  fromUser: string
}

/**
 * How the client service tells the chat store what changed. Every callback is
 * optional; the service calls whichever are present.
 */
export interface ChatCallbacks {
  onSync?: (state: string) => void
  onRoomsChanged?: () => void
  onTimeline?: (roomId: string) => void
  onGameEvent?: (roomId: string) => void
  onNotify?: (record: NotificationRecord) => void
  onCallNotify?: (record: CallNotifyRecord) => void
  onCallCancel?: (roomId: string) => void
  onCallPresence?: (roomId: string, othersPresent: boolean) => void
  onTyping?: (roomId: string, names: string[]) => void
  onPresence?: (userId: string) => void
  onIdentityChanged?: (userId: string) => void
  onSidebarPrefs?: (prefs: SidebarPrefs) => void
  onSelfTrustChanged?: () => void
  onVerification?: (state: unknown) => void
  onSessionExpired?: () => void
  onTokensRefreshed?: (accessToken: string, refreshToken: string) => void
}
