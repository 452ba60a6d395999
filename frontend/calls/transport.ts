// Reads the network path of a call from WebRTC statistics.
import type { Room } from 'livekit-client'
import type { CallTransport } from './store'

type Stat = Record<string, unknown> & { id: string; type: string }

const text = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '?')

/** The candidate pair in use: the one the transport names, else a nominated succeeded one. */
export function transportFromStats(stats: Iterable<Stat>): CallTransport | null {
  const all = [...stats]
  const byId = new Map(all.map((s) => [s.id, s]))
  const named = all.find(
    (s) => s.type === 'transport' && typeof s.selectedCandidatePairId === 'string',
  )
  const pair =
    (named && byId.get(named.selectedCandidatePairId as string)) ??
    all.find((s) => s.type === 'candidate-pair' && s.nominated === true && s.state === 'succeeded')
  if (!pair) return null
  const local = byId.get(pair.localCandidateId as string)
  const remote = byId.get(pair.remoteCandidateId as string)
  const rtt = pair.currentRoundTripTime
  const t: CallTransport = {
    relay: local?.candidateType === 'relay',
    localType: text(local?.candidateType),
    remoteType: text(remote?.candidateType),
    local: local
      ? `${text(local.address ?? local.ip)}:${text(local.port)}/${text(local.protocol)}`
      : '?',
    remote: remote ? `${text(remote.address ?? remote.ip)}:${text(remote.port)}` : '?',
    rttMs: typeof rtt === 'number' ? Math.round(rtt * 1000) : null,
  }
  if (typeof local?.relayProtocol === 'string') t.relayProtocol = local.relayProtocol
  return t
}

async function reportOf(room: Room): Promise<RTCStatsReport | undefined> {
  for (const p of room.remoteParticipants.values()) {
    for (const pub of p.trackPublications.values()) {
      const report = await pub.track?.getRTCStatsReport().catch(() => undefined)
      if (report) return report
    }
  }
  // The engine's peer connections are not public API; read them defensively.
  const pcs = (
    room.engine as unknown as {
      pcManager?: {
        subscriber?: { getStats(): Promise<RTCStatsReport> }
        publisher?: { getStats(): Promise<RTCStatsReport> }
      }
    }
  ).pcManager
  return (
    (await pcs?.subscriber?.getStats().catch(() => undefined)) ??
    (await pcs?.publisher?.getStats().catch(() => undefined))
  )
}

export async function sampleTransport(room: Room): Promise<CallTransport | null> {
  const report = await reportOf(room)
  if (!report) return null
  return transportFromStats(report.values() as Iterable<Stat>)
}
