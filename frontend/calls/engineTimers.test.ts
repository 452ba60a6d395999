// The engine's timers and device handling, driven through its exported
// operations. The homeserver side is the signalling mock, the media server is
// a fake LiveKit room, and time only moves when a test moves it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const sig = vi.hoisted(() => ({
  getRtcFocusUrl: vi.fn(async (): Promise<string | null> => 'https://focus.example'),
  getRtcSession: vi.fn(() => null),
  getOpenIdToken: vi.fn(async () => ({ access_token: 'oid' })),
  getIceServers: vi.fn((): { urls: string[] }[] => []),
  joinRtcMembership: vi.fn((_roomId: string, _focus: string, _keys: boolean) => null),
  leaveRtcMembership: vi.fn(async (_roomId: string) => undefined),
  clearOwnCallMemberships: vi.fn(async (_roomId: string) => undefined),
  clearPeerCallMemberships: vi.fn(async (_roomId: string, _keep: ReadonlySet<string>) => 0),
  ensureCallPowerLevels: vi.fn(async (_roomId: string) => undefined),
  hasOngoingCall: vi.fn((_roomId: string) => false),
  sendCallNotify: vi.fn(async (_roomId: string, _to: string, _callId: string) => undefined),
  isRoomEncrypted: vi.fn((_roomId: string) => false),
  otherDmMember: vi.fn((_roomId: string): string | null => '@bob:hs'),
  getRoomDetails: vi.fn(() => ({ name: 'Room' })),
  getRemoteProfile: vi.fn(async () => null),
  getMyUserId: vi.fn(() => '@me:hs'),
  getMyDeviceId: vi.fn(() => 'MINE'),
}))
vi.mock('./signalling', () => sig)

// Just enough of a LiveKit room: events, the remote participant map, the local
// participant's switches and the active devices.
const lk = vi.hoisted(() => {
  type Handler = (...args: unknown[]) => void
  const remote = (identity: string) => ({
    identity,
    isMicrophoneEnabled: true,
    isCameraEnabled: false,
    isScreenShareEnabled: false,
    trackPublications: new Map(),
    getTrackPublication: () => undefined,
  })
  class FakeRoom {
    handlers = new Map<string, Handler[]>()
    remoteParticipants = new Map<string, ReturnType<typeof remote>>()
    engine = {}
    active: Record<string, string> = { audioinput: 'default', videoinput: '', audiooutput: '' }
    localParticipant = {
      identity: '@me:hs:MINE',
      isCameraEnabled: false,
      isScreenShareEnabled: false,
      setMicrophoneEnabled: vi.fn(async (_on: boolean) => undefined),
      setCameraEnabled: vi.fn(async (_on: boolean) => undefined),
      setScreenShareEnabled: vi.fn(async (_on: boolean) => undefined),
      getTrackPublication: () => undefined,
    }
    connect = vi.fn(async (_url: string, _jwt: string, _opts: { rtcConfig?: unknown }) => {
      for (const id of lk.present) this.remoteParticipants.set(id, remote(id))
    })
    disconnect = vi.fn(async () => undefined)
    setE2EEEnabled = vi.fn(async (_on: boolean) => {
      if (lk.failE2ee) throw new Error('encryption worker failed')
    })
    // The active device changes only once the switch has completed.
    switchActiveDevice = vi.fn(async (kind: string, id: string) => {
      await Promise.resolve()
      this.active[kind] = id
      return true
    })
    constructor(public options: Record<string, unknown>) {
      lk.rooms.push(this)
    }
    on(event: string, fn: Handler) {
      this.handlers.set(event, [...(this.handlers.get(event) ?? []), fn])
      return this
    }
    removeAllListeners() {
      this.handlers.clear()
    }
    getActiveDevice(kind: string) {
      return this.active[kind]
    }
    emit(event: string, ...args: unknown[]) {
      for (const fn of this.handlers.get(event) ?? []) fn(...args)
    }
    // As LiveKit does: the map changes first, then the event is emitted.
    arrive(identity: string) {
      const p = remote(identity)
      this.remoteParticipants.set(identity, p)
      this.emit('participantConnected', p)
    }
    leave(identity: string) {
      const p = this.remoteParticipants.get(identity)
      this.remoteParticipants.delete(identity)
      this.emit('participantDisconnected', p)
    }
  }
  return { FakeRoom, rooms: [] as FakeRoom[], present: [] as string[], failE2ee: false }
})
vi.mock('livekit-client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('livekit-client')>()),
  Room: lk.FakeRoom,
}))

const engine = await import('./engine')
const { useCallStore } = await import('./store')

const BOB = '@bob:hs:B1'

function device(kind: MediaDeviceKind, deviceId: string, label = '', groupId = '') {
  return { kind, deviceId, label, groupId } as MediaDeviceInfo
}

let devices: MediaDeviceInfo[] = []
let media: EventTarget
const savedMedia = navigator.mediaDevices

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  vi.resetAllMocks()
  lk.rooms.length = 0
  lk.present = [BOB]
  lk.failE2ee = false
  devices = []
  media = Object.assign(new EventTarget(), {
    enumerateDevices: vi.fn(async () => devices),
    getUserMedia: () => undefined,
  })
  Object.defineProperty(navigator, 'mediaDevices', { value: media, configurable: true })
  vi.stubGlobal('RTCPeerConnection', function () {})
  vi.stubGlobal(
    'Worker',
    class {
      terminate() {}
    },
  )
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify({ url: 'wss://sfu.example', jwt: 'J' }))),
  )
})

afterEach(async () => {
  await engine.hangUp()
  vi.unstubAllGlobals()
  Object.defineProperty(navigator, 'mediaDevices', { value: savedMedia, configurable: true })
  history.replaceState(null, '', '/')
  vi.useRealTimers()
})

/** Joins `roomId` and returns the media connection the engine made. */
async function inCall(roomId = '!dm', join: () => Promise<void> = () => engine.joinCall(roomId)) {
  await join()
  expect(useCallStore().phase).toBe('connected')
  return lk.rooms.at(-1)!
}

describe('being alone in a call', () => {
  it.each([
    ["the other person's membership is gone", false, 2_000],
    ["the other person's membership remains", true, 10_000],
  ])('when %s, the call ends %i ms after they leave', async (_name, ongoing, ms) => {
    sig.hasOngoingCall.mockReturnValue(ongoing)
    const store = useCallStore()
    const room = await inCall()
    room.leave(BOB)
    expect(store.reconnecting).toBe(true)
    await vi.advanceTimersByTimeAsync(ms - 1)
    expect(store.phase).toBe('connected')
    await vi.advanceTimersByTimeAsync(1)
    expect(store.phase).toBe('idle')
    expect(sig.leaveRtcMembership).toHaveBeenCalledWith('!dm')
    expect(room.disconnect).toHaveBeenCalled()
  })

  it.each([
    ['first', false, 1_000],
    ['second', true, 5_000],
  ])('someone arriving during the %s wait keeps the call', async (_name, ongoing, at) => {
    sig.hasOngoingCall.mockReturnValue(ongoing)
    const store = useCallStore()
    const room = await inCall()
    room.leave(BOB)
    await vi.advanceTimersByTimeAsync(at)
    room.arrive('@carol:hs:C1')
    expect(store.reconnecting).toBe(false)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(store.phase).toBe('connected')
    expect(store.remotes.map((p) => p.userId)).toEqual(['@carol:hs:C1'])
  })

  it('in a group call, one of two others leaving starts no clock', async () => {
    lk.present = [BOB, '@carol:hs:C1']
    const store = useCallStore()
    const room = await inCall()
    room.leave(BOB)
    await vi.advanceTimersByTimeAsync(30_000)
    expect([store.phase, store.reconnecting]).toEqual(['connected', false])
  })
})

describe('the rescue re-ring', () => {
  it.each([
    ['stale memberships were cleared in a one-to-one room', 1, '@bob:hs', null, true],
    ['nothing was cleared', 0, '@bob:hs', null, false],
    ['the room is a group room', 2, null, null, false],
    ['someone arrives while memberships are cleared', 1, '@bob:hs', '@bob:hs:B2', false],
  ])('9 s after connecting alone, when %s', async (_name, cleared, other, arrives, rings) => {
    lk.present = []
    sig.otherDmMember.mockReturnValue(other)
    sig.clearPeerCallMemberships.mockImplementation(async () => {
      if (arrives) lk.rooms.at(-1)!.arrive(arrives)
      return cleared
    })
    await inCall('!dm', () => engine.startCall('!dm'))
    const firstRing = sig.sendCallNotify.mock.calls.slice()

    await vi.advanceTimersByTimeAsync(8_999)
    expect(sig.clearPeerCallMemberships).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(sig.clearPeerCallMemberships).toHaveBeenCalledWith('!dm', new Set())
    // The second ring reuses the id of the first, so the callee sees one call.
    expect(sig.sendCallNotify.mock.calls).toEqual(rings ? [...firstRing, firstRing[0]] : firstRing)
  })

  it('is called off by a participant who came and went before it was due', async () => {
    lk.present = []
    sig.hasOngoingCall.mockReturnValue(true)
    sig.clearPeerCallMemberships.mockResolvedValue(1)
    const room = await inCall()
    await vi.advanceTimersByTimeAsync(3_000)
    room.arrive(BOB)
    await vi.advanceTimersByTimeAsync(1_000)
    room.leave(BOB)
    await vi.advanceTimersByTimeAsync(6_000)
    expect(useCallStore().phase).toBe('connected')
    expect(sig.clearPeerCallMemberships).not.toHaveBeenCalled()
  })
})

describe('the user on another device', () => {
  it.each([
    ['another device of the user', '@me:hs:OTHER', 'idle'],
    ['this device', '@me:hs:MINE', 'connected'],
    ['the user id without a device', '@me:hs', 'connected'],
  ])('a participant that is %s → %s', async (_name, identity, phase) => {
    const room = await inCall()
    room.arrive(identity)
    await vi.advanceTimersByTimeAsync(0)
    expect(useCallStore().phase).toBe(phase)
    expect(sig.leaveRtcMembership).toHaveBeenCalledTimes(phase === 'idle' ? 1 : 0)
  })
})

describe('connection settings', () => {
  const TURN = { urls: ['turn:turn.example'] }
  it.each([
    ['nothing forces relay', null, '', [TURN], undefined],
    [
      '"Always use relay" is on',
      '1',
      '',
      [TURN],
      { iceTransportPolicy: 'relay', iceServers: [TURN] },
    ],
    ['relay is forced without TURN servers', '1', '', [], { iceTransportPolicy: 'relay' }],
    ['the page address asks for relay', '0', '?relay', [], { iceTransportPolicy: 'relay' }],
  ])('when %s', async (_name, setting, query, ice, rtcConfig) => {
    if (setting !== null) localStorage.setItem('velmo_force_relay', setting)
    history.replaceState(null, '', '/' + query)
    sig.getIceServers.mockReturnValue(ice)
    const room = await inCall()
    expect(room.connect).toHaveBeenCalledWith('wss://sfu.example', 'J', expect.anything())
    expect(room.connect.mock.calls[0]![2].rtcConfig).toEqual(rtcConfig)
  })

  it.each([
    [true, null, true],
    [true, '0', false],
    [true, '1', true],
    [false, null, false],
  ])('encrypted room %s with velmo_e2ee %s → media encryption %s', async (enc, setting, e2ee) => {
    sig.isRoomEncrypted.mockReturnValue(enc)
    if (setting !== null) localStorage.setItem('velmo_e2ee', setting)
    const room = await inCall()
    expect(useCallStore().e2ee).toBe(e2ee)
    expect('e2ee' in room.options).toBe(e2ee)
    expect(room.setE2EEEnabled).toHaveBeenCalledTimes(e2ee ? 1 : 0)
    expect(sig.joinRtcMembership).toHaveBeenCalledWith('!dm', 'https://focus.example', e2ee)
  })

  it('ends a call whose media encryption fails before anything is sent, never shown as encrypted', async () => {
    sig.isRoomEncrypted.mockReturnValue(true)
    lk.failE2ee = true
    await engine.joinCall('!dm')
    const store = useCallStore()
    const room = lk.rooms.at(-1)!
    expect([store.phase, store.error, store.e2ee]).toEqual(['ended', engine.E2EE_FAILED, false])
    expect(room.localParticipant.setMicrophoneEnabled).not.toHaveBeenCalled()
    expect(room.localParticipant.setCameraEnabled).not.toHaveBeenCalled()
    expect(sig.leaveRtcMembership).toHaveBeenCalledWith('!dm')
    expect(room.disconnect).toHaveBeenCalled()
  })
})

describe('devices', () => {
  const cams = (...ids: string[]) => [
    device('audioinput', 'mic'),
    ...ids.map((id) => device('videoinput', id)),
  ]
  it.each([
    ['the next camera', cams('a', 'b', 'c'), 'b', 'c'],
    ['around to the first', cams('a', 'b', 'c'), 'c', 'a'],
    ['the second when the active one is unknown', cams('a', 'b', 'c'), 'x', 'b'],
    ['nowhere with one camera', cams('a'), 'a', null],
    ['nowhere when only one camera has an id', cams('a', ''), 'a', null],
  ])('flipCamera switches to %s', async (_name, list, active, expected) => {
    devices = list
    const room = await inCall()
    room.active.videoinput = active
    await engine.flipCamera()
    expect(room.switchActiveDevice.mock.calls).toEqual(expected ? [['videoinput', expected]] : [])
  })

  const outs = (...pairs: [string, string][]) =>
    pairs.map(([id, label]) => device('audiooutput', id, label))
  it.each([
    [
      'a labelled speaker',
      outs(['default', 'Default'], ['ear', 'Earpiece'], ['spk', 'Loud Speaker']),
      ['spk', 'default'],
    ],
    ['the default output', outs(['hp', 'Headphones'], ['default', 'Default']), ['default', 'hp']],
    ['the first output', outs(['a', 'A'], ['b', 'B']), ['a', 'b']],
    ['nothing with one output', outs(['a', 'A'], ['', 'no id']), []],
  ])('toggleSpeaker goes to %s and back, from off in every call', async (_name, list, pair) => {
    devices = [device('audioinput', 'mic'), ...list]
    const [on, off] = pair
    // Three presses leave the first call with the speaker on; the second call
    // must still begin from off.
    for (const _call of [1, 2]) {
      const room = await inCall()
      const flags = [
        await engine.toggleSpeaker(),
        await engine.toggleSpeaker(),
        await engine.toggleSpeaker(),
      ]
      expect(flags).toEqual(on ? [true, false, true] : [false, false, false])
      expect(room.switchActiveDevice.mock.calls).toEqual(
        on ? [on, off, on].map((id) => ['audiooutput', id]) : [],
      )
      await engine.hangUp()
    }
  })

  const mics = (...list: [string, string][]) =>
    list.map(([id, group]) => device('audioinput', id, '', group))
  it.each([
    [
      'an input of the default one’s device',
      mics(['default', 'g1'], ['a', 'g2'], ['b', 'g1']),
      'default',
      'b',
    ],
    [
      'the first real input when none shares its device',
      mics(['default', 'g1'], ['a', 'g2']),
      'default',
      'a',
    ],
    ['the first real input without a default', mics(['a', 'g1'], ['b', 'g2']), 'default', 'a'],
    ['nothing when the right input is active', mics(['default', 'g1'], ['b', 'g1']), 'b', null],
    ['nothing when only the default exists', mics(['default', 'g1']), 'default', null],
  ])('a device change follows the default microphone to %s', async (_n, list, active, expected) => {
    const room = await inCall()
    room.active.audioinput = active
    devices = list
    // Devices come and go in bursts: only the quiet after the last one counts.
    media.dispatchEvent(new Event('devicechange'))
    await vi.advanceTimersByTimeAsync(500)
    media.dispatchEvent(new Event('devicechange'))
    await vi.advanceTimersByTimeAsync(799)
    expect(room.switchActiveDevice).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(room.switchActiveDevice.mock.calls).toEqual(expected ? [['audioinput', expected]] : [])
  })

  it('a device change in a later call is handled once, not once per call made before', async () => {
    await inCall()
    await engine.hangUp()
    const room = await inCall()
    devices = mics(['a', 'g1'])
    media.dispatchEvent(new Event('devicechange'))
    await vi.advanceTimersByTimeAsync(800)
    expect(room.switchActiveDevice.mock.calls).toEqual([['audioinput', 'a']])
    expect(vi.mocked(navigator.mediaDevices.enumerateDevices)).toHaveBeenCalledTimes(1)
  })
})
