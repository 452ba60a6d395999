import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { chooseFocus, joinErrorMessage, newCallId, splitIdentity, MEDIA_BLOCKED } from './focus'
import { transportFromStats } from './transport'
import { canCall } from './callCapability'
import { callPowerLevelsPatch } from '@/client/rtc/ring'
import { focusFromWellKnown } from '@/client/rtc/focus'

const sig = vi.hoisted(() => ({
  otherDmMember: vi.fn((_roomId: string): string | null => '@bob:hs'),
  getRemoteProfile: vi.fn(async (_userId: string) => ({ displayName: 'Bob B' })),
  getRtcFocusUrl: vi.fn(async (): Promise<string | null> => null),
  getRoomDetails: vi.fn(() => ({ name: 'Room' })),
  getRtcSession: vi.fn(() => null),
  sendCallNotify: vi.fn(async () => undefined),
  getMyUserId: vi.fn(() => '@me:hs'),
  getMyDeviceId: vi.fn(() => 'MINE'),
  hasOngoingCall: vi.fn(() => false),
  leaveRtcMembership: vi.fn(async () => undefined),
  joinRtcMembership: vi.fn(() => null),
}))
vi.mock('./signalling', () => sig)
const { handleIncomingNotify, declineIncoming, startCall, hangUp, clearDeclined, NO_WEBRTC } =
  await import('./engine')
const { useCallStore } = await import('./store')

describe('focus and identity rules', () => {
  const OWN = 'https://focus.example'
  it.each([
    ['no call running', null, OWN],
    [
      'a call on another https focus',
      { type: 'livekit', livekit_service_url: 'https://other.example' },
      'https://other.example',
    ],
    [
      'a call on a plain-http focus elsewhere',
      { type: 'livekit', livekit_service_url: 'http://evil.example' },
      OWN,
    ],
    [
      'a focus of an unknown kind',
      { type: 'other', livekit_service_url: 'https://x.example' },
      OWN,
    ],
    ['an address that does not parse', { type: 'livekit', livekit_service_url: 'not a url' }, OWN],
  ])('chooseFocus with %s', (_name, inUse, expected) => {
    expect(chooseFocus(OWN, inUse).url).toBe(expected)
  })

  it.each([
    ['@bob:hs.example:DEV1', '@bob:hs.example', 'DEV1'],
    ['@bob:hs.example', '@bob:hs.example', null],
    ['web-client', 'web-client', null],
  ])('splitIdentity(%s)', (identity, userId, deviceId) => {
    expect(splitIdentity(identity)).toEqual({ userId, deviceId })
  })

  it.each([
    [Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }), MEDIA_BLOCKED],
    [new Error('could not establish pc connection'), 'could not establish pc connection'],
  ])('joinErrorMessage(%s)', (err, text) => expect(joinErrorMessage(err)).toBe(text))

  it('newCallId is "c" + base-36 time + up to six random characters', () => {
    expect(newCallId(36 ** 3, 0.5)).toBe('c1000i')
    expect(newCallId()).toMatch(/^c[0-9a-z]{8,14}$/)
  })

  it.each([
    [
      'several foci: first livekit one',
      {
        'org.matrix.msc4143.rtc_foci': [
          { type: 'x' },
          { type: 'livekit', livekit_service_url: 'https://a' },
          { type: 'livekit', livekit_service_url: 'https://b' },
        ],
      },
      'https://a',
    ],
    ['no foci key', { 'm.homeserver': { base_url: 'https://hs' } }, null],
    ['not a document', null, null],
  ])('focusFromWellKnown: %s', (_name, doc, expected) => {
    expect(focusFromWellKnown(doc)).toBe(expected)
  })

  const open = {
    events: { 'org.matrix.msc3401.call.member': 0, 'm.call.member': 0, 'm.rtc.member': 0 },
  }
  it.each([
    ['state_default 50, no events', { state_default: 50 }, true],
    [
      'all three already at users_default',
      {
        users_default: 10,
        ...{
          events: { 'org.matrix.msc3401.call.member': 10, 'm.call.member': 5, 'm.rtc.member': 0 },
        },
      },
      false,
    ],
    ['no power levels at all (50 by default)', {}, true],
    ['state_default 0', { state_default: 0 }, false],
  ])('callPowerLevelsPatch: %s → rewritten %s', (_name, content, rewritten) => {
    const patched = callPowerLevelsPatch(content)
    expect(patched !== null).toBe(rewritten)
    if (patched) expect(patched).toEqual({ ...content, ...open })
  })
})

describe('transportFromStats', () => {
  const stats = (pair: Record<string, unknown>, viaTransport: boolean) => [
    ...(viaTransport ? [{ id: 'T', type: 'transport', selectedCandidatePairId: 'P' }] : []),
    { id: 'P', type: 'candidate-pair', localCandidateId: 'L', remoteCandidateId: 'R', ...pair },
    {
      id: 'L',
      type: 'local-candidate',
      candidateType: 'relay',
      address: '10.0.0.1',
      port: 5000,
      protocol: 'udp',
      relayProtocol: 'tls',
    },
    { id: 'R', type: 'remote-candidate', candidateType: 'host', address: '192.0.2.9', port: 7882 },
  ]
  it.each([
    ['named by the transport', stats({ currentRoundTripTime: 0.0124 }, true), 12],
    ['nominated and succeeded', stats({ nominated: true, state: 'succeeded' }, false), null],
  ])('reads the pair %s', (_name, report, rtt) => {
    expect(transportFromStats(report)).toEqual({
      relay: true,
      localType: 'relay',
      remoteType: 'host',
      local: '10.0.0.1:5000/udp',
      remote: '192.0.2.9:7882',
      rttMs: rtt,
      relayProtocol: 'tls',
    })
  })
  it('without a selected pair gives nothing', () => {
    expect(transportFromStats(stats({ nominated: false }, false))).toBeNull()
  })
})

/** A page that could call: secure, with media capture and WebRTC. */
function callCapable(): () => void {
  const win = window as unknown as Record<string, unknown>
  const saved = navigator.mediaDevices
  Object.defineProperty(window, 'isSecureContext', { value: true, configurable: true })
  Object.defineProperty(navigator, 'mediaDevices', {
    value: { getUserMedia: () => undefined },
    configurable: true,
  })
  win.RTCPeerConnection = function () {}
  return () => {
    delete win.RTCPeerConnection
    Object.defineProperty(navigator, 'mediaDevices', { value: saved, configurable: true })
  }
}

describe('deciding on a ring', () => {
  const offer = { roomId: '!dm', callId: 'c1', fromUser: '@bob:hs' }
  let restore = () => undefined as void
  beforeEach(() => {
    setActivePinia(createPinia())
    clearDeclined('!dm')
    restore = callCapable()
  })
  afterEach(() => {
    restore()
    vi.useRealTimers()
  })

  it('rings with the caller profile name, else the localpart', async () => {
    await handleIncomingNotify(offer)
    expect(useCallStore().incoming).toEqual({ ...offer, fromName: 'Bob B' })
    useCallStore().incoming = null
    sig.getRemoteProfile.mockResolvedValueOnce({ displayName: '' })
    await handleIncomingNotify(offer)
    expect(useCallStore().incoming?.fromName).toBe('bob')
  })

  it.each([
    ['a group room', () => sig.otherDmMember.mockReturnValueOnce(null)],
    ['a call already active', () => useCallStore().dispatch('place')],
    [
      'another ring showing',
      () => (useCallStore().incoming = { ...offer, roomId: '!x', fromName: 'x' }),
    ],
    [
      'a declined room',
      () => {
        useCallStore().incoming = { ...offer, fromName: 'b' }
        declineIncoming()
      },
    ],
  ])('ignores a ring during %s', async (_name, arrange) => {
    arrange()
    const before = useCallStore().incoming
    await handleIncomingNotify(offer)
    expect(useCallStore().incoming).toEqual(before)
  })

  it('hears rings, cancels and calls going on from the client service until it stops listening', async () => {
    const { listenForCalls } = await import('./listen')
    const { clientEvents } = await import('@/client/core/clientEvents')
    const store = useCallStore()
    const stop = listenForCalls()
    try {
      clientEvents.emit('callNotify', offer)
      await vi.waitFor(() => expect(store.incoming).toEqual({ ...offer, fromName: 'Bob B' }))
      clientEvents.emit('callCancel', '!dm')
      await vi.waitFor(() => expect(store.incoming).toBeNull())

      // A declined room rings again once nobody else is in its call.
      clientEvents.emit('callPresence', '!dm', true)
      clientEvents.emit('callNotify', offer)
      await vi.waitFor(() => expect(store.incoming?.roomId).toBe('!dm'))
      declineIncoming()
      clientEvents.emit('callNotify', offer)
      await vi.waitFor(() => expect([...store.ongoing]).toEqual(['!dm']))
      expect(store.incoming).toBeNull()
      clientEvents.emit('callPresence', '!dm', false)
      clientEvents.emit('callNotify', offer)
      await vi.waitFor(() => expect(store.incoming?.roomId).toBe('!dm'))
    } finally {
      stop()
    }
    store.clearIncoming()
    clientEvents.emit('callNotify', offer)
    clientEvents.emit('callPresence', '!dm', true)
    await new Promise((r) => setTimeout(r, 20))
    expect([store.incoming, [...store.ongoing]]).toEqual([null, []])
    expect(clientEvents.listenerCount()).toBe(0)
  })

  it('ignores rings for a room hung up in less than 4 s', async () => {
    vi.useFakeTimers({ now: 0, toFake: ['Date'] })
    const store = useCallStore()
    store.dispatch('place')
    store.roomId = '!dm'
    await hangUp()
    vi.setSystemTime(3_999)
    await handleIncomingNotify(offer)
    expect(store.incoming).toBeNull()
    vi.setSystemTime(4_001)
    await handleIncomingNotify(offer)
    expect(store.incoming?.roomId).toBe('!dm')
  })

  it('pressing call in a ringing room answers instead of placing a call', async () => {
    const store = useCallStore()
    store.incoming = { ...offer, fromName: 'b' }
    sig.sendCallNotify.mockClear()
    await startCall('!dm', {})
    expect(sig.sendCallNotify).not.toHaveBeenCalled()
    expect(store.incoming).toBeNull()
    // The answer is an ordinary join; this server has no focus.
    expect([store.phase, store.error]).toEqual(['ended', 'This server has no calling configured.'])
  })

  it('without WebRTC, placing a call rings nobody and says why', async () => {
    restore()
    restore = () => undefined
    const store = useCallStore()
    sig.sendCallNotify.mockClear()
    await startCall('!dm', {})
    expect(sig.sendCallNotify).not.toHaveBeenCalled()
    expect([store.phase, store.error]).toEqual(['ended', NO_WEBRTC])
  })
})

describe('canCall', () => {
  it('needs WebRTC as well as media capture', () => {
    const win = window as unknown as Record<string, unknown>
    const saved = { pc: win.RTCPeerConnection, md: navigator.mediaDevices }
    Object.defineProperty(window, 'isSecureContext', { value: true, configurable: true })
    Object.defineProperty(navigator, 'mediaDevices', {
      value: { getUserMedia: () => undefined },
      configurable: true,
    })
    try {
      win.RTCPeerConnection = function () {}
      expect(canCall()).toBe(true)
      delete win.RTCPeerConnection
      expect(canCall()).toBe(false)
    } finally {
      win.RTCPeerConnection = saved.pc
      Object.defineProperty(navigator, 'mediaDevices', { value: saved.md, configurable: true })
    }
  })
})
