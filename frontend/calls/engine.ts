// The call engine: places, answers and ends calls on the room's LiveKit media
// server, keeps the call store current, and writes the Matrix side through the
// client service. At most one media connection exists at a time. Participants,
// devices, statistics, the wake lock, the controls and incoming rings live in
// files of their own; this one joins, watches and ends the media connection.
import {
  ConnectionState,
  Room,
  RoomEvent,
  Track,
  type RemoteParticipant,
  type RemoteTrack,
  type RoomConnectOptions,
} from 'livekit-client'
import { useCallStore } from './store'
import { localpartOf } from './store'
import { hasWebRtc } from './callCapability'
import {
  chooseFocus,
  joinErrorMessage,
  mintSfuToken,
  newCallId,
  NO_FOCUS,
  splitIdentity,
} from './focus'
import { MatrixRtcKeyProvider } from './keyProvider'
import { AUDIO_SINK_ID, audioSink, playWithRetry } from './audioSink'
import { cancel, engine, later } from './engineState'
import { e2eeAllowed, relayForced } from './localSettings'
import { refreshAllRemotes, refreshRemote, refreshSelf, remoteCount } from './participants'
import { startDeviceFollowing } from './devices'
import { sample } from './statistics'
import { startWakeLock } from './wakeLock'
import * as sig from './signalling'

export { attachVideo, toggleCamera, toggleMic, toggleScreen } from './controls'
export {
  canSwitchSpeaker,
  flipCamera,
  listDevices,
  setCameraDevice,
  setMicDevice,
  setSpeakerDevice,
  toggleSpeaker,
} from './devices'
export {
  clearDeclined,
  declineIncoming,
  handleCallCancel,
  handleCallPresence,
  handleIncomingNotify,
} from './incoming'
export { getAudioStats } from './statistics'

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

/** A join that was overtaken by a hang-up (or a newer join) stops quietly. */
class Superseded extends Error {}

// ---- alone in the call ---------------------------------------------------------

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

// ---- joining -------------------------------------------------------------------

function createE2eeWorker(): Worker {
  return new Worker(new URL('livekit-client/e2ee-worker', import.meta.url), { type: 'module' })
}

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
