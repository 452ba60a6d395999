export { type CallNotifyRecord, type ChatCallbacks, type NotificationRecord } from './callbacks'
export { asRecord, type Content } from './content'
export { sendRoomEvent } from './roomSend'
export type * from './dto'
export { errcodeOf, MatrixApiError } from './errors'
export { type ClientHooks, hooks, runHooks } from './hooks'
export { matrixRequest } from './http'
export { deleteDatabase, listDatabases } from './idb'
export {
  callbacks,
  type ClientSession,
  getClient,
  getMyDeviceId,
  getMyUserId,
  homeserverUrl,
  isCurrentStart,
  NOT_CONNECTED,
  onStartReset,
  presenceStatus,
  requireClient,
  resetPerStartCaches,
  state,
} from './state'
