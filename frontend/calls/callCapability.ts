// Whether this page can take part in a call at all. The desktop shell's
// WebKitGTK on Linux has media capture but no WebRTC: offering a call there
// would end in a connection that can never come up, so WebRTC itself is part
// of the check.

interface PolicyLike {
  allowsFeature?: (feature: string) => boolean
}

/** The embedding's permissions policy; allowed whenever it cannot say no. */
export function policyAllows(feature: string): boolean {
  if (typeof document === 'undefined') return true
  const doc = document as Document & { permissionsPolicy?: PolicyLike; featurePolicy?: PolicyLike }
  const policy = doc.permissionsPolicy ?? doc.featurePolicy
  if (!policy || typeof policy.allowsFeature !== 'function') return true
  try {
    return policy.allowsFeature(feature) !== false
  } catch {
    return true
  }
}

export function hasWebRtc(): boolean {
  return typeof window !== 'undefined' && typeof window.RTCPeerConnection === 'function'
}

export function canCall(): boolean {
  if (typeof window === 'undefined') return false
  if (!window.isSecureContext) return false
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined
  if (!media || typeof media.getUserMedia !== 'function') return false
  if (!hasWebRtc()) return false
  return policyAllows('microphone')
}

export function canVideoCall(): boolean {
  return canCall() && policyAllows('camera')
}
