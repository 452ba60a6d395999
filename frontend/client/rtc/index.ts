export { CallPresenceRules, membershipInfo, type MembershipInfo } from './callPresence'
export {
  callEventLevels,
  clearOwnCallMemberships,
  clearPeerCallMemberships,
  clearStaleSelfMemberships,
  ensureCallPowerLevels,
  getIceServers,
  getOpenIdToken,
  getRtcFocusUrl,
  getRtcSession,
  hasOngoingCall,
  type IceServer,
  joinRtcMembership,
  leaveRtcMembership,
  type OpenIdToken,
  type RtcFocus,
  type RtcSessionView,
  sendCallNotify,
} from './calls'
export { sweepOwnCallMemberships } from './sweep'
