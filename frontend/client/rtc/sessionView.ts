// The plain view of one room's call that the call engine holds. It is all the
// engine ever sees of the homeserver library's call session.

export interface RtcFocus {
  type: string
  livekit_service_url?: string
  livekit_alias?: string
}

export interface RtcMembershipView {
  userId: string
  deviceId: string
  createdTs: number
  isExpired(): boolean
}

export type MembershipsListener = (before: RtcMembershipView[], after: RtcMembershipView[]) => void
export type KeyListener = (
  key: Uint8Array,
  index: number,
  member: { userId: string; deviceId: string },
  identity: string,
) => void

/** The live view of one room's call that the engine holds; never an SDK object. */
export interface RtcSessionView {
  readonly roomId: string
  memberships(): RtcMembershipView[]
  focusInUse(): RtcFocus | null
  isJoined(): boolean
  reemitEncryptionKeys(): void
  on(event: 'memberships_changed', fn: MembershipsListener): () => void
  on(event: 'encryption_key_changed', fn: KeyListener): () => void
}
