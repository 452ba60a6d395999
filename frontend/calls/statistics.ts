// What the call's connection carries: the transport sampled for the store,
// and the audio received from each participant for diagnostics.
import { Track } from 'livekit-client'
import { engine } from './engineState'
import { useCallStore } from './store'
import { sampleTransport } from './transport'

export async function sample(): Promise<void> {
  const room = engine.room
  if (!room) return
  const t = await sampleTransport(room).catch(() => null)
  if (t && engine.room === room) useCallStore().setTransport(t)
}

/** Bytes and audio energy received from each remote participant (a diagnostic). */
export async function getAudioStats(): Promise<Record<string, { bytes: number; energy: number }>> {
  const out: Record<string, { bytes: number; energy: number }> = {}
  for (const p of engine.room?.remoteParticipants.values() ?? []) {
    const track = p.getTrackPublication(Track.Source.Microphone)?.audioTrack
    const stats = track && 'getReceiverStats' in track ? await track.getReceiverStats() : undefined
    out[p.identity] = {
      bytes: stats?.bytesReceived ?? 0,
      energy: stats?.totalAudioEnergy ?? 0,
    }
  }
  return out
}
