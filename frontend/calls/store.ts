import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'

export type CallPhase = 'idle' | 'outgoing' | 'incoming' | 'connecting' | 'connected' | 'ended'
export type CallAction =
  'place' | 'ring' | 'accept' | 'decline' | 'connected' | 'hangup' | 'error' | 'reset'

export interface CallParticipant {
  /** Own Matrix user id for the user; the media server's identity for others. */
  userId: string
  displayName: string
  isSelf: boolean
  micOn: boolean
  hasVideo: boolean
  hasScreen: boolean
}

export interface CallTransport {
  relay: boolean
  localType: string
  remoteType: string
  local: string
  remote: string
  rttMs: number | null
  relayProtocol?: string
}

export interface IncomingCallOffer {
  roomId: string
  callId: string
  fromUser: string
  fromName: string
}

const LIVE: ReadonlySet<CallPhase> = new Set(['outgoing', 'incoming', 'connecting', 'connected'])

// Only the cells that move; every other (phase, action) pair keeps the phase.
const MOVES: Partial<Record<CallPhase, Partial<Record<CallAction, CallPhase>>>> = {
  idle: { place: 'connecting', ring: 'incoming' },
  incoming: { accept: 'connecting', decline: 'ended' },
  outgoing: { connected: 'connected' },
  connecting: { connected: 'connected' },
}

export function nextCallPhase(phase: CallPhase, action: CallAction): CallPhase {
  if ((action === 'hangup' || action === 'error') && LIVE.has(phase)) return 'ended'
  if (action === 'reset') return phase === 'ended' ? 'idle' : phase
  return MOVES[phase]?.[action] ?? phase
}

/** Display name from a user id or media-server identity: "@bob:hs:DEV" → "bob". */
export function localpartOf(identity: string): string {
  const bare = identity.startsWith('@') ? identity.slice(1) : identity
  const colon = bare.indexOf(':')
  return colon === -1 ? bare : bare.slice(0, colon)
}

export const useCallStore = defineStore('calls', () => {
  const phase = ref<CallPhase>('idle')
  const roomId = ref<string | null>(null)
  const participants = ref<CallParticipant[]>([])
  const micMuted = ref(false)
  const cameraOn = ref(false)
  const screenOn = ref(false)
  const error = ref<string | null>(null)
  const reconnecting = ref(false)
  const minimized = ref(false)
  const trackTick = ref(0)
  const connectedAt = ref<number | null>(null)
  const e2ee = ref(false)
  const transport = ref<CallTransport | null>(null)
  const incoming = ref<IncomingCallOffer | null>(null)
  const groupCall = ref(false)
  const callRoomName = ref('')
  const outgoing = ref(false)
  // Replaced whole on every change: a shallow ref keeps readers' reactivity
  // simple and the set itself plain.
  const ongoing = shallowRef<ReadonlySet<string>>(new Set())

  const active = computed(() => phase.value !== 'idle' && phase.value !== 'ended')
  const remotes = computed(() => participants.value.filter((p) => !p.isSelf))
  const remote = computed(() => remotes.value[0] ?? null)
  const screenSharer = computed(
    () =>
      remotes.value.find((p) => p.hasScreen) ??
      (screenOn.value ? (participants.value.find((p) => p.isSelf) ?? null) : null),
  )

  function dispatch(action: CallAction): CallPhase {
    phase.value = nextCallPhase(phase.value, action)
    if (phase.value === 'connected' && connectedAt.value === null) connectedAt.value = Date.now()
    return phase.value
  }

  function setError(message: string): void {
    error.value = message
    dispatch('error')
  }

  function clearError(): void {
    error.value = null
    if (phase.value === 'ended') phase.value = 'idle'
  }

  function upsertParticipant(p: Partial<CallParticipant> & { userId: string }): void {
    const list = participants.value
    const index = list.findIndex((x) => x.userId === p.userId)
    if (index === -1) {
      list.push({
        displayName: localpartOf(p.userId),
        isSelf: false,
        micOn: false,
        hasVideo: false,
        hasScreen: false,
        ...p,
      })
      return
    }
    const given = Object.fromEntries(Object.entries(p).filter(([, v]) => v !== undefined))
    list[index] = { ...list[index]!, ...given }
  }

  function removeParticipant(userId: string): void {
    participants.value = participants.value.filter((p) => p.userId !== userId)
  }

  function bumpTracks(): void {
    trackTick.value++
  }

  function setE2ee(flag: boolean): void {
    e2ee.value = flag
  }

  function setTransport(t: CallTransport | null): void {
    transport.value = t
  }

  /**
   * Opens a call in the room, from idle or from a call that ended. A call
   * nobody else is in yet rings out ("outgoing"); one that is going on is joined.
   */
  function place(room: string, call: { groupCall: boolean; roomName: string }): void {
    reset()
    roomId.value = room
    groupCall.value = call.groupCall
    callRoomName.value = call.roomName
    dispatch('place')
    outgoing.value = !ongoing.value.has(room)
  }

  /** Shows a ring, unless a call is live or another ring shows. Says whether it shows. */
  function offerIncoming(offer: IncomingCallOffer): boolean {
    if (active.value || incoming.value) return false
    incoming.value = offer
    return true
  }

  /** Takes the ring away (answered, declined, cancelled); with a room, only that room's ring. */
  function clearIncoming(room?: string): IncomingCallOffer | null {
    const offer = incoming.value
    if (!offer || (room !== undefined && offer.roomId !== room)) return null
    incoming.value = null
    return offer
  }

  /** Only a live call can be reconnecting: a late report after it ended changes nothing. */
  function setReconnecting(flag: boolean): void {
    reconnecting.value = flag && active.value
  }

  function setMicMuted(flag: boolean): void {
    micMuted.value = flag
  }

  function setCameraOn(flag: boolean): void {
    cameraOn.value = flag
  }

  function setScreenOn(flag: boolean): void {
    screenOn.value = flag
  }

  function setOngoing(room: string, flag: boolean): void {
    if (ongoing.value.has(room) === flag) return
    const next = new Set(ongoing.value)
    if (flag) next.add(room)
    else next.delete(room)
    ongoing.value = next
  }

  function reset(): void {
    phase.value = 'idle'
    roomId.value = null
    participants.value = []
    micMuted.value = false
    cameraOn.value = false
    screenOn.value = false
    error.value = null
    reconnecting.value = false
    minimized.value = false
    connectedAt.value = null
    e2ee.value = false
    transport.value = null
    incoming.value = null
    groupCall.value = false
    callRoomName.value = ''
    outgoing.value = false
  }

  return {
    phase,
    roomId,
    participants,
    micMuted,
    cameraOn,
    screenOn,
    error,
    reconnecting,
    minimized,
    trackTick,
    connectedAt,
    e2ee,
    transport,
    incoming,
    groupCall,
    callRoomName,
    outgoing,
    ongoing,
    active,
    remote,
    remotes,
    screenSharer,
    dispatch,
    setError,
    clearError,
    upsertParticipant,
    removeParticipant,
    bumpTracks,
    setE2ee,
    setTransport,
    place,
    offerIncoming,
    clearIncoming,
    setReconnecting,
    setMicMuted,
    setCameraOn,
    setScreenOn,
    setOngoing,
    reset,
  }
})

export type CallStore = ReturnType<typeof useCallStore>
