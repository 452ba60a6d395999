// The call's own controls: microphone, camera and screen sharing on and off,
// and a participant's video shown in a page element.
import { Track, type Participant } from 'livekit-client'
import { engine } from './engineState'
import { refreshSelf } from './participants'
import * as sig from './signalling'
import { useCallStore } from './store'

export async function toggleMic(): Promise<boolean> {
  const store = useCallStore()
  store.setMicMuted(!store.micMuted)
  try {
    await engine.room?.localParticipant.setMicrophoneEnabled(!store.micMuted)
  } catch {
    // The flag still says what the user asked for; the next toggle retries.
  }
  refreshSelf()
  return store.micMuted
}

export async function toggleCamera(): Promise<boolean> {
  const store = useCallStore()
  const want = !store.cameraOn
  try {
    await engine.room?.localParticipant.setCameraEnabled(want)
    store.setCameraOn(want)
  } catch {
    // Unchanged: the camera did not do what was asked.
  }
  refreshSelf()
  store.bumpTracks()
  return store.cameraOn
}

export async function toggleScreen(): Promise<boolean> {
  const store = useCallStore()
  const want = !store.screenOn
  try {
    const inShell = typeof window !== 'undefined' && '__velmoShell' in window
    await engine.room?.localParticipant.setScreenShareEnabled(want, { audio: !inShell })
    store.setScreenOn(want && !!engine.room)
  } catch {
    store.setScreenOn(false)
  }
  refreshSelf()
  store.bumpTracks()
  return store.screenOn
}

export function attachVideo(
  who: string,
  element: HTMLVideoElement,
  source: 'camera' | 'screen' = 'camera',
): void {
  const room = engine.room
  if (!room) return
  const wanted = source === 'screen' ? Track.Source.ScreenShare : Track.Source.Camera
  const participant: Participant | undefined =
    who === 'local' || who === sig.getMyUserId()
      ? room.localParticipant
      : room.remoteParticipants.get(who)
  const track = participant?.getTrackPublication(wanted)?.videoTrack
  track?.attach(element)
}
