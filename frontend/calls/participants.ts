// The call's participants as the store shows them, read from the media
// connection.
import type { RemoteParticipant } from 'livekit-client'
import { engine } from './engineState'
import { localpartOf, useCallStore } from './store'

export function remoteCount(): number {
  return engine.room?.remoteParticipants.size ?? 0
}

export function refreshRemote(p: RemoteParticipant): void {
  const store = useCallStore()
  store.upsertParticipant({
    userId: p.identity,
    displayName: localpartOf(p.identity),
    isSelf: false,
    micOn: p.isMicrophoneEnabled,
    hasVideo: p.isCameraEnabled,
    hasScreen: p.isScreenShareEnabled,
  })
  store.bumpTracks()
}

export function refreshAllRemotes(): void {
  for (const p of engine.room?.remoteParticipants.values() ?? []) refreshRemote(p)
}

export function refreshSelf(): void {
  const store = useCallStore()
  const local = engine.room?.localParticipant
  const self = store.participants.find((p) => p.isSelf)
  if (!self || !local) return
  store.upsertParticipant({
    userId: self.userId,
    micOn: !store.micMuted,
    hasVideo: local.isCameraEnabled,
    hasScreen: local.isScreenShareEnabled,
  })
}
