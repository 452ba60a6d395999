export {
  type CallNotifyRecord,
  CLIENT_EVENT_NAMES,
  type ClientEventHandlers,
  type ClientEventMap,
  type ClientEventName,
  clientEvents,
  listenToClient,
  type NotificationRecord,
} from './clientEvents'
export { asRecord, type Content } from './content'
export { sendRoomEvent } from './roomSend'
export { NOT_LONGER_ID, userIdsInText } from './userIds'
export type * from './dto'
export { errcodeOf, MatrixApiError } from './errors'
export { Emitter, type Listener, type Removal } from './emitter'
export { matrixRequest } from './http'
export { deleteDatabase, listDatabases } from './idb'
export {
  forgetSavedLists,
  loadSavedLists,
  readSavedListsEarly,
  type SavedLists,
  storeSavedLists,
} from './savedLists'
export { type InternalEventMap, internalEvents } from './internalEvents'
export type { NewSession, SessionRecord } from './session'
export {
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
