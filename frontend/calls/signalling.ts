// Everything the call engine needs from the client service, in one place, so
// the engine's tests replace the homeserver side with a single mock.
export {
  getRtcFocusUrl,
  getRtcSession,
  getOpenIdToken,
  getIceServers,
  joinRtcMembership,
  leaveRtcMembership,
  clearOwnCallMemberships,
  clearPeerCallMemberships,
  ensureCallPowerLevels,
  hasOngoingCall,
  sendCallNotify,
  type RtcSessionView,
  type RtcFocus,
  type OpenIdToken,
} from '@/client/rtc'
export { isRoomEncrypted } from '@/client/rooms'
export {
  otherDmMember,
  getRoomDetails,
  getRemoteProfile,
  getMyUserId,
  getMyDeviceId,
} from '@/client/chatClient'
