import type { CallNotifyRecord, NotificationRecord } from '../core'

/**
 * Where the chat store hands events that other subsystems act on (desktop
 * notifications, calls, games, security). Each subsystem fills its slot when
 * it loads; an empty slot means that subsystem is not part of this build.
 */
export const chatSinks: {
  notify?: (record: NotificationRecord) => void
  callNotify?: (record: CallNotifyRecord) => void
  callCancel?: (roomId: string) => void
  callPresence?: (roomId: string, ongoing: boolean) => void
  gameEvent?: (roomId: string) => void
  selfTrustChanged?: () => void
  verification?: (state: unknown) => void
} = {}
