// Call signalling over Matrix: call memberships, the ring event, focus
// discovery, OpenID tokens, TURN servers, call power levels and the media
// keys of encrypted calls. The call engine reaches the homeserver only
// through these operations and the plain session view they return.
export { CallPresenceRules, membershipInfo, type MembershipInfo } from './callPresence'
export {
  getIceServers,
  getOpenIdToken,
  getRtcFocusUrl,
  type IceServer,
  type OpenIdToken,
} from './focus'
export { skipEagerRtcSessions } from './lazySessions'
export { hasOngoingCall } from './membership'
export {
  clearOwnCallMemberships,
  clearPeerCallMemberships,
  clearStaleSelfMemberships,
} from './membershipClearing'
export { callEventLevels, ensureCallPowerLevels, sendCallNotify } from './ring'
export { getRtcSession, joinRtcMembership, leaveRtcMembership } from './session'
export type { RtcFocus, RtcSessionView } from './sessionView'
export { sweepOwnCallMemberships } from './sweep'
