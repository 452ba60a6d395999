// What the chat store's call slots should do: rings, cancelled rings and
// "a call is going on here" reach the engine and the call store this way.
import type { CallNotifyRecord } from '@/client/chatClient'
import { clearDeclined, handleCallCancel, handleIncomingNotify } from './engine'
import { useCallStore } from './store'

export function callSinkHandlers() {
  return {
    callNotify: (record: CallNotifyRecord) => void handleIncomingNotify(record),
    callCancel: (roomId: string) => handleCallCancel(roomId),
    callPresence: (roomId: string, ongoing: boolean) => {
      useCallStore().setOngoing(roomId, ongoing)
      // Nobody else is in that call any more: a later ring may be shown again.
      if (!ongoing) clearDeclined(roomId)
    },
  }
}
