// The call engine: places, answers and ends calls on the room's LiveKit media
// server, keeps the call store current, and writes the Matrix side through the
// client service. At most one media connection exists at a time.
import {
  ConnectionState,
  Room,
  RoomEvent,
  Track,
  type Participant,
  type RemoteParticipant,
  type RemoteTrack,
  type RoomConnectOptions,
} from 'livekit-client'
import { useCallStore } from './store'
import { localpartOf } from './store'
import { canCall, hasWebRtc } from './callCapability'
import {
  chooseFocus,
  joinErrorMessage,
  mintSfuToken,
  newCallId,
  NO_FOCUS,
  splitIdentity,
} from './focus'
import { MatrixRtcKeyProvider } from './keyProvider'
import { sampleTransport } from './transport'
import * as sig from './signalling'

export const JOIN_CHECK_FAILED =
  "Couldn't join the call — you may not have permission in this room yet. Ask an admin to start a call here once (that unlocks it), then try again."
export const E2EE_FAILED = "Couldn't turn on end-to-end encryption for this call."
export const NO_WEBRTC = 'Calls are not available here: this window has no WebRTC.'

const JOIN_CHECK_MS = 10_000
const KEY_REANNOUNCE_MS = [800, 2_000, 4_000, 8_000]
const RESCUE_MS = 9_000
const ALONE_FIRST_MS = 2_000
const ALONE_SECOND_MS = 8_000
const STATS_MS = 3_000
const DEVICE_DEBOUNCE_MS = 800
const PLAY_RETRY_MS = 400
const PLAY_RETRIES = 6
const RING_GUARD_MS = 4_000
const AUDIO_SINK_ID = 'call-audio-sink'

/** A join that was overtaken by a hang-up (or a newer join) stops quietly. */
class Superseded extends Error {}

const engine = {
  room: null as Room | null,
  callId: null as string | null,
  membershipRoom: null as string | null,
  session: null as sig.RtcSessionView | null,
  keyProvider: null as MatrixRtcKeyProvider | null,
  worker: null as Worker | null,
  declined: new Set<string>(),
  hungUpAt: new Map<string, number>(),
  speaker: false,
  /** Raised by every join and hang-up; async steps compare it to know they still count. */
  attempt: 0,
  timers: new Set<ReturnType<typeof setTimeout>>(),
  aloneTimer: null as ReturnType<typeof setTimeout> | null,
  rescueTimer: null as ReturnType<typeof setTimeout> | null,
  statsTimer: null as ReturnType<typeof setInterval> | null,
  cleanups: [] as (() => void)[],
  wakeLock: null as { release(): Promise<void> } | null,
}

function later(ms: number, run: () => void): ReturnType<typeof setTimeout> {
  const t = setTimeout(() => {
    engine.timers.delete(t)
    run()
  }, ms)
  engine.timers.add(t)
  return t
}

function cancel(t: ReturnType<typeof setTimeout> | null): void {
  if (t === null) return
  clearTimeout(t)
  engine.timers.delete(t)
}

function readSetting(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function e2eeAllowed(): boolean {
  return readSetting('velmo_e2ee') !== '0'
}

function relayForced(): boolean {
  if (readSetting('velmo_force_relay') === '1') return true
  try {
    return new URLSearchParams(window.location.search).has('relay')
  } catch {
    return false
  }
}

function audioSink(): HTMLElement {
  let sink = document.getElementById(AUDIO_SINK_ID)
  if (!sink) {
    sink = document.createElement('div')
    sink.id = AUDIO_SINK_ID
    sink.style.display = 'none'
    document.body.appendChild(sink)
  }
  return sink
}

// ---- participants -------------------------------------------------------------

function remoteCount(): number {
  return engine.room?.remoteParticipants.size ?? 0
}

function refreshRemote(p: RemoteParticipant): void {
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

function refreshAllRemotes(): void {
  for (const p of engine.room?.remoteParticipants.values() ?? []) refreshRemote(p)
}

function refreshSelf(): void {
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

function cancelAloneTimers(): void {
  cancel(engine.aloneTimer)
  engine.aloneTimer = null
  cancel(engine.rescueTimer)
  engine.rescueTimer = null
}

function startAloneTimer(): void {
  const store = useCallStore()
  cancel(engine.aloneTimer)
  const alone = () => remoteCount() === 0 && store.phase === 'connected'
  engine.aloneTimer = later(ALONE_FIRST_MS, () => {
    engine.aloneTimer = null
    if (!alone()) return
    if (!store.roomId || !sig.hasOngoingCall(store.roomId)) return void hangUp()
    // Their membership is still there: give a dropped connection time to return.
    engine.aloneTimer = later(ALONE_SECOND_MS, () => {
      engine.aloneTimer = null
      if (alone()) void hangUp()
    })
  })
}

// ---- media connection events ------------------------------------------------------

function playWithRetry(el: HTMLMediaElement, left = PLAY_RETRIES): void {
  el.play().catch(() => {
    if (left > 0 && el.isConnected) later(PLAY_RETRY_MS, () => playWithRetry(el, left - 1))
  })
}

function wireRoom(room: Room): void {
  const store = useCallStore()
  const myUserId = () => sig.getMyUserId()
  room
    .on(RoomEvent.EncryptionError, (err: Error) => console.warn('[call] E2EE error:', err?.message))
    .on(RoomEvent.TrackSubscribed, (track: RemoteTrack) => {
      if (track.kind === Track.Kind.Audio) {
        const el = track.attach() as HTMLAudioElement
        el.autoplay = true
        el.setAttribute('playsinline', '')
        audioSink().appendChild(el)
        playWithRetry(el)
      }
      refreshAllRemotes()
      store.bumpTracks()
    })
    .on(RoomEvent.TrackUnsubscribed, (track: RemoteTrack) => {
      for (const el of track.detach()) el.remove()
      refreshAllRemotes()
      store.bumpTracks()
    })
    .on(RoomEvent.ParticipantConnected, (p: RemoteParticipant) => {
      const { userId, deviceId } = splitIdentity(p.identity)
      if (userId === myUserId() && deviceId && deviceId !== sig.getMyDeviceId()) {
        // The user took the call on another device: this one steps aside.
        void hangUp()
        return
      }
      cancelAloneTimers()
      store.setReconnecting(false)
      refreshRemote(p)
    })
    .on(RoomEvent.ParticipantDisconnected, (p: RemoteParticipant) => {
      store.removeParticipant(p.identity)
      if (remoteCount() === 0 && store.phase === 'connected') {
        store.setReconnecting(true)
        startAloneTimer()
      }
    })
    .on(RoomEvent.TrackMuted, refreshAllRemotes)
    .on(RoomEvent.TrackUnmuted, refreshAllRemotes)
    .on(RoomEvent.LocalTrackPublished, () => store.bumpTracks())
    .on(RoomEvent.LocalTrackUnpublished, () => store.bumpTracks())
    .on(RoomEvent.Reconnecting, () => store.setReconnecting(true))
    .on(RoomEvent.Reconnected, () => store.setReconnecting(false))
    .on(RoomEvent.ConnectionStateChanged, (state: ConnectionState) => {
      if (state === ConnectionState.Disconnected && store.active && engine.room === room)
        void hangUp()
    })
}

// ---- devices, statistics, wake lock ------------------------------------------------

async function followDefaultMicrophone(): Promise<void> {
  const room = engine.room
  if (!room || useCallStore().phase !== 'connected') return
  try {
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter(
      (d) => d.kind === 'audioinput',
    )
    const def = inputs.find((d) => d.deviceId === 'default')
    const pick =
      (def && inputs.find((d) => d.deviceId !== 'default' && d.groupId === def.groupId)) ??
      inputs.find((d) => d.deviceId !== 'default') ??
      inputs[0]
    if (pick && pick.deviceId !== room.getActiveDevice('audioinput'))
      await room.switchActiveDevice('audioinput', pick.deviceId)
  } catch {
    // Following the default device is a convenience.
  }
}

function startDeviceFollowing(): void {
  const media = navigator.mediaDevices
  if (!media?.addEventListener) return
  let debounce: ReturnType<typeof setTimeout> | null = null
  const onChange = () => {
    cancel(debounce)
    debounce = later(DEVICE_DEBOUNCE_MS, () => void followDefaultMicrophone())
  }
  media.addEventListener('devicechange', onChange)
  engine.cleanups.push(() => media.removeEventListener('devicechange', onChange))
}

async function sample(): Promise<void> {
  const room = engine.room
  if (!room) return
  const t = await sampleTransport(room).catch(() => null)
  if (t && engine.room === room) useCallStore().setTransport(t)
}

async function takeWakeLock(): Promise<void> {
  const wl = (
    navigator as Navigator & {
      wakeLock?: { request(kind: 'screen'): Promise<{ release(): Promise<void> }> }
    }
  ).wakeLock
  if (!wl || engine.wakeLock) return
  try {
    engine.wakeLock = await wl.request('screen')
  } catch {
    engine.wakeLock = null
  }
}

function startWakeLock(): void {
  void takeWakeLock()
  const onVisible = () => {
    if (document.visibilityState === 'visible' && useCallStore().active && !engine.wakeLock)
      void takeWakeLock()
  }
  document.addEventListener('visibilitychange', onVisible)
  engine.cleanups.push(() => document.removeEventListener('visibilitychange', onVisible))
}

function createE2eeWorker(): Worker {
  return new Worker(new URL('livekit-client/e2ee-worker', import.meta.url), { type: 'module' })
}

// ---- joining -------------------------------------------------------------------

function rescueLater(roomId: string): void {
  const store = useCallStore()
  engine.rescueTimer = later(RESCUE_MS, async () => {
    engine.rescueTimer = null
    if (store.phase !== 'connected' || remoteCount() > 0 || store.roomId !== roomId) return
    const inRoom = new Set(
      [...(engine.room?.remoteParticipants.keys() ?? [])].map((id) => splitIdentity(id).userId),
    )
    const cleared = await sig.clearPeerCallMemberships(roomId, inRoom).catch(() => 0)
    if (store.phase !== 'connected' || remoteCount() > 0 || store.roomId !== roomId) return
    const other = sig.otherDmMember(roomId)
    if (cleared > 0 && other) {
      engine.callId ??= newCallId()
      await sig.sendCallNotify(roomId, other, engine.callId).catch(() => undefined)
    }
  })
}

export async function joinCall(roomId: string, options: { video?: boolean } = {}): Promise<void> {
  const store = useCallStore()
  if (store.active) return
  store.place(roomId, {
    groupCall: !sig.otherDmMember(roomId),
    roomName: sig.getRoomDetails(roomId)?.name ?? '',
  })
  const attempt = ++engine.attempt
  // Without WebRTC the media connection can never come up: refuse before a
  // membership tells others we are in the call.
  if (!hasWebRtc()) return failCall(NO_WEBRTC)
  const check = () => {
    if (engine.attempt !== attempt) throw new Superseded()
  }
  try {
    const own = await sig.getRtcFocusUrl()
    check()
    if (!own) throw new Error(NO_FOCUS)
    const focus = chooseFocus(own, sig.getRtcSession(roomId)?.focusInUse() ?? null)
    if (focus.followed) console.info("[call] joining existing call's SFU focus: " + focus.url)
    else console.info('[call] using focus ' + focus.url)

    const openId = await sig.getOpenIdToken()
    check()
    const grant = await mintSfuToken(focus.url, roomId, openId, sig.getMyDeviceId())
    check()

    const e2ee = sig.isRoomEncrypted(roomId) && e2eeAllowed()
    store.setE2ee(e2ee)
    if (e2ee) {
      engine.keyProvider = new MatrixRtcKeyProvider()
      engine.worker = createE2eeWorker()
    }
    const room = new Room({
      adaptiveStream: false,
      dynacast: false,
      publishDefaults: { videoCodec: 'vp8', red: false, dtx: true },
      audioCaptureDefaults: {
        echoCancellation: true,
        noiseSuppression: true,
        autoGainControl: true,
      },
      ...(e2ee && engine.keyProvider && engine.worker
        ? { e2ee: { keyProvider: engine.keyProvider, worker: engine.worker } }
        : {}),
    })
    engine.room = room
    wireRoom(room)

    await sig.clearOwnCallMemberships(roomId)
    check()
    await sig.ensureCallPowerLevels(roomId).catch(() => undefined)
    check()

    const session = sig.joinRtcMembership(roomId, focus.url, e2ee)
    engine.membershipRoom = roomId
    engine.session = session
    if (session) {
      later(JOIN_CHECK_MS, () => {
        if (store.active && store.roomId === roomId && !session.isJoined())
          void failCall(JOIN_CHECK_FAILED)
      })
    }
    if (e2ee && session && engine.keyProvider) {
      engine.keyProvider.attach(session)
      for (const ms of KEY_REANNOUNCE_MS) later(ms, () => session.reemitEncryptionKeys())
    }

    const connectOptions: RoomConnectOptions = {}
    if (relayForced()) {
      const iceServers = sig.getIceServers()
      connectOptions.rtcConfig = {
        iceTransportPolicy: 'relay',
        ...(iceServers.length > 0 ? { iceServers } : {}),
      }
    }
    await room.connect(grant.url, grant.jwt, connectOptions)
    check()
    if (e2ee) {
      try {
        await room.setE2EEEnabled(true)
      } catch {
        console.warn('[call] failed to enable E2EE media')
        store.setE2ee(false)
        // Nothing has been published yet: end here rather than show a call
        // as encrypted while its media goes out in the clear.
        throw new Error(E2EE_FAILED)
      }
      check()
    }

    const me = sig.getMyUserId() ?? room.localParticipant.identity
    store.upsertParticipant({
      userId: me,
      displayName: localpartOf(me),
      isSelf: true,
      micOn: !store.micMuted,
      hasVideo: false,
      hasScreen: false,
    })
    if (!store.micMuted) await room.localParticipant.setMicrophoneEnabled(true)
    check()
    if (options.video) {
      try {
        await room.localParticipant.setCameraEnabled(true)
        store.setCameraOn(true)
      } catch {
        // A camera that will not start leaves the call voice-only.
      }
      check()
    }
    refreshSelf()
    refreshAllRemotes()
    store.dispatch('connected')

    startDeviceFollowing()
    void sample()
    engine.statsTimer = setInterval(() => void sample(), STATS_MS)
    startWakeLock()
    if (remoteCount() === 0) rescueLater(roomId)
  } catch (err) {
    if (err instanceof Superseded || engine.attempt !== attempt) return
    await failCall(joinErrorMessage(err))
  }
}

/** Ends the call and leaves its message on screen ("ended" until dismissed). */
async function failCall(message: string): Promise<void> {
  const store = useCallStore()
  if (store.roomId) {
    engine.hungUpAt.set(store.roomId, Date.now())
    store.setOngoing(store.roomId, false)
  }
  engine.attempt++
  store.setError(message)
  await teardownCall()
}

export async function startCall(roomId: string, options: { video?: boolean } = {}): Promise<void> {
  const store = useCallStore()
  if (store.active) return
  if (store.incoming?.roomId === roomId) return acceptIncoming()
  engine.callId = newCallId()
  const other = sig.otherDmMember(roomId)
  // No ring for a call this engine cannot connect: joinCall refuses below, and
  // the other person would answer into an empty call.
  if (other && hasWebRtc()) {
    await sig.sendCallNotify(roomId, other, engine.callId).catch(() => undefined)
  }
  await joinCall(roomId, options)
}

export async function acceptIncoming(): Promise<void> {
  const offer = useCallStore().clearIncoming()
  if (!offer) return
  engine.callId = offer.callId
  await joinCall(offer.roomId, { video: false })
}

export function declineIncoming(): void {
  const offer = useCallStore().clearIncoming()
  if (offer) engine.declined.add(offer.roomId)
}

export async function handleIncomingNotify(offer: {
  roomId: string
  callId: string
  fromUser: string
}): Promise<void> {
  const store = useCallStore()
  if (!canCall()) return
  if (!sig.otherDmMember(offer.roomId)) return
  if (store.active || store.incoming) return
  const hungUp = engine.hungUpAt.get(offer.roomId)
  if (hungUp !== undefined && Date.now() - hungUp < RING_GUARD_MS) return
  if (engine.declined.has(offer.roomId)) return
  const profile = await sig.getRemoteProfile(offer.fromUser).catch(() => null)
  // The world may have moved on while the profile loaded: the store refuses
  // a ring over a live call or another ring.
  store.offerIncoming({
    roomId: offer.roomId,
    callId: offer.callId,
    fromUser: offer.fromUser,
    fromName: profile?.displayName || localpartOf(offer.fromUser),
  })
}

export function handleCallCancel(roomId: string): void {
  useCallStore().clearIncoming(roomId)
}

export function clearDeclined(roomId: string): void {
  engine.declined.delete(roomId)
}

/** Whether anyone else is in the room's call now. */
export function handleCallPresence(roomId: string, ongoing: boolean): void {
  useCallStore().setOngoing(roomId, ongoing)
  // Nobody else is in that call any more: a later ring may be shown again.
  if (!ongoing) clearDeclined(roomId)
}

export async function hangUp(): Promise<void> {
  const store = useCallStore()
  if (store.phase === 'idle') return
  if (store.roomId) {
    engine.hungUpAt.set(store.roomId, Date.now())
    store.setOngoing(store.roomId, false)
  }
  const attempt = ++engine.attempt
  store.dispatch('hangup')
  await teardownCall()
  // A new call may have begun while the old one was torn down; leave it be.
  if (engine.attempt !== attempt) return
  store.dispatch('reset')
  store.reset()
}

async function teardownCall(): Promise<void> {
  for (const t of engine.timers) clearTimeout(t)
  engine.timers.clear()
  engine.aloneTimer = null
  engine.rescueTimer = null
  if (engine.statsTimer) clearInterval(engine.statsTimer)
  engine.statsTimer = null
  for (const undo of engine.cleanups.splice(0)) undo()
  const lock = engine.wakeLock
  engine.wakeLock = null
  lock?.release().catch(() => undefined)

  const room = engine.room
  const membershipRoom = engine.membershipRoom
  const keyProvider = engine.keyProvider
  const worker = engine.worker
  engine.room = null
  engine.membershipRoom = null
  engine.session = null
  engine.keyProvider = null
  engine.worker = null
  // The membership goes first, so nobody is told the call still has us.
  if (membershipRoom) await sig.leaveRtcMembership(membershipRoom).catch(() => undefined)
  if (room) {
    try {
      await room.disconnect()
    } catch {
      // Already gone.
    }
    room.removeAllListeners()
  }
  keyProvider?.dispose()
  worker?.terminate()
  const sink = typeof document !== 'undefined' ? document.getElementById(AUDIO_SINK_ID) : null
  if (sink) sink.replaceChildren()
  engine.speaker = false
}

// ---- controls ---------------------------------------------------------------------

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

export async function listDevices(
  kind: 'audioinput' | 'audiooutput' | 'videoinput',
): Promise<MediaDeviceInfo[]> {
  try {
    return (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === kind)
  } catch {
    return []
  }
}

async function switchTo(kind: MediaDeviceKind, id: string): Promise<void> {
  await engine.room?.switchActiveDevice(kind, id)
}

export const setMicDevice = (id: string) => switchTo('audioinput', id)
export const setSpeakerDevice = (id: string) => switchTo('audiooutput', id)
export const setCameraDevice = (id: string) => switchTo('videoinput', id)

export async function flipCamera(): Promise<void> {
  try {
    const cams = (await listDevices('videoinput')).filter((d) => d.deviceId)
    if (cams.length < 2) return
    const active = engine.room?.getActiveDevice('videoinput')
    const at = cams.findIndex((d) => d.deviceId === active)
    const next = at === -1 ? cams[1]! : cams[(at + 1) % cams.length]!
    await setCameraDevice(next.deviceId)
  } catch {
    console.warn('[call] flip camera failed')
  }
}

export async function canSwitchSpeaker(): Promise<boolean> {
  return (await listDevices('audiooutput')).filter((d) => d.deviceId).length > 1
}

export async function toggleSpeaker(): Promise<boolean> {
  if (!engine.room) return engine.speaker
  try {
    const outs = (await listDevices('audiooutput')).filter((d) => d.deviceId)
    if (outs.length < 2) return engine.speaker
    const speaker =
      outs.find((d) => /speaker/i.test(d.label)) ??
      outs.find((d) => d.deviceId === 'default') ??
      outs[0]!
    const other = outs.find((d) => d !== speaker) ?? outs[0]!
    engine.speaker = !engine.speaker
    await setSpeakerDevice((engine.speaker ? speaker : other).deviceId)
  } catch {
    console.warn('[call] toggle speaker failed')
  }
  return engine.speaker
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
