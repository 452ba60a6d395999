import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  nextCallPhase,
  useCallStore,
  type CallAction,
  type CallPhase,
  type CallStore,
} from './store'

const ACTIONS: CallAction[] = [
  'place',
  'ring',
  'accept',
  'decline',
  'connected',
  'hangup',
  'error',
  'reset',
]

// One row per phase, columns in ACTIONS order: the whole transition table.
const TABLE: Record<CallPhase, CallPhase[]> = {
  idle: ['connecting', 'incoming', 'idle', 'idle', 'idle', 'idle', 'idle', 'idle'],
  incoming: [
    'incoming',
    'incoming',
    'connecting',
    'ended',
    'incoming',
    'ended',
    'ended',
    'incoming',
  ],
  outgoing: [
    'outgoing',
    'outgoing',
    'outgoing',
    'outgoing',
    'connected',
    'ended',
    'ended',
    'outgoing',
  ],
  connecting: [
    'connecting',
    'connecting',
    'connecting',
    'connecting',
    'connected',
    'ended',
    'ended',
    'connecting',
  ],
  connected: [
    'connected',
    'connected',
    'connected',
    'connected',
    'connected',
    'ended',
    'ended',
    'connected',
  ],
  ended: ['ended', 'ended', 'ended', 'ended', 'ended', 'ended', 'ended', 'idle'],
}

const cells = Object.entries(TABLE).flatMap(([from, row]) =>
  row.map((to, i) => [from as CallPhase, ACTIONS[i]!, to] as const),
)

describe('nextCallPhase', () => {
  it.each(cells)('%s + %s → %s', (from, action, to) => {
    expect(nextCallPhase(from, action)).toBe(to)
  })

  it('leaves the phase alone for an unknown action', () => {
    expect(nextCallPhase('connected', 'bogus' as CallAction)).toBe('connected')
  })
})

const participant = (userId: string, extra: Record<string, unknown> = {}) => ({
  userId,
  displayName: userId.slice(1, 4),
  isSelf: false,
  micOn: true,
  hasVideo: false,
  hasScreen: false,
  ...extra,
})

describe('call store', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('passes idle → connecting → connected → ended → idle, stamping connectedAt once', () => {
    vi.useFakeTimers({ now: 1_000 })
    try {
      const s = useCallStore()
      expect(s.dispatch('place')).toBe('connecting')
      expect(s.active).toBe(true)
      s.dispatch('connected')
      expect(s.connectedAt).toBe(1_000)
      vi.advanceTimersByTime(500)
      s.dispatch('connected')
      expect(s.connectedAt).toBe(1_000)
      s.dispatch('hangup')
      expect([s.phase, s.active]).toEqual(['ended', false])
      s.dispatch('reset')
      s.reset()
      expect([s.phase, s.connectedAt]).toEqual(['idle', null])
    } finally {
      vi.useRealTimers()
    }
  })

  it('a failed join stays ended with its message until dismissed', () => {
    const s = useCallStore()
    s.dispatch('place')
    s.setError('This server has no calling configured.')
    expect([s.phase, s.error]).toEqual(['ended', 'This server has no calling configured.'])
    s.clearError()
    expect([s.phase, s.error]).toEqual(['idle', null])
  })

  it('clearError while connected keeps the call', () => {
    const s = useCallStore()
    s.dispatch('place')
    s.dispatch('connected')
    s.error = 'x'
    s.clearError()
    expect([s.phase, s.error]).toEqual(['connected', null])
  })

  it('upsertParticipant appends new ids and merges known ones without losing fields', () => {
    const s = useCallStore()
    s.upsertParticipant(participant('@bob:hs:D1', { hasVideo: true }))
    s.upsertParticipant({ userId: '@bob:hs:D1', micOn: false })
    s.upsertParticipant({ userId: '@eve:hs' })
    expect(s.participants).toEqual([
      participant('@bob:hs:D1', { hasVideo: true, micOn: false }),
      {
        userId: '@eve:hs',
        displayName: 'eve',
        isSelf: false,
        micOn: false,
        hasVideo: false,
        hasScreen: false,
      },
    ])
    s.removeParticipant('@bob:hs:D1')
    expect(s.participants.map((p) => p.userId)).toEqual(['@eve:hs'])
  })

  it('reset keeps ongoing and trackTick, clears the rest', () => {
    const s = useCallStore()
    s.setOngoing('!a', true)
    s.bumpTracks()
    s.roomId = '!a'
    s.setE2ee(true)
    s.incoming = { roomId: '!a', callId: 'c1', fromUser: '@b:hs', fromName: 'b' }
    s.reset()
    expect([...s.ongoing]).toEqual(['!a'])
    expect(s.trackTick).toBe(1)
    expect([s.roomId, s.e2ee, s.incoming]).toEqual([null, false, null])
  })

  it('setOngoing replaces the set so readers see each change', () => {
    const s = useCallStore()
    const before = s.ongoing
    s.setOngoing('!a', true)
    const added = s.ongoing
    s.setOngoing('!a', false)
    expect(added).not.toBe(before)
    expect([added.has('!a'), s.ongoing.has('!a')]).toEqual([true, false])
  })

  it.each([
    ['another participant shares', true, true, '@bob:hs:D'],
    ['only the user shares', false, true, '@me:hs'],
    ['nobody shares', false, false, null],
  ])('screenSharer when %s', (_name, remoteShares, selfShares, expected) => {
    const s = useCallStore()
    s.upsertParticipant(participant('@me:hs', { isSelf: true }))
    s.upsertParticipant(participant('@bob:hs:D', { hasScreen: remoteShares }))
    s.screenOn = selfShares
    expect(s.screenSharer?.userId ?? null).toBe(expected)
    expect(s.remote?.userId).toBe('@bob:hs:D')
  })

  const ring = (roomId: string) => ({
    roomId,
    callId: `c-${roomId}`,
    fromUser: '@b:hs',
    fromName: 'b',
  })

  it.each<[string, (s: CallStore) => void, boolean]>([
    ['nothing going on', () => undefined, true],
    ['a call being placed', (s) => s.dispatch('place'), false],
    ['a call connected', (s) => (s.dispatch('place'), s.dispatch('connected')), false],
    ['an ended call still on screen', (s) => (s.dispatch('place'), s.dispatch('hangup')), true],
    ['another ring showing', (s) => s.offerIncoming(ring('!other')), false],
  ])('offerIncoming with %s shows the ring: %s', (_name, arrange, shown) => {
    const s = useCallStore()
    arrange(s)
    const before = s.incoming
    expect(s.offerIncoming(ring('!dm'))).toBe(shown)
    expect(s.incoming).toEqual(shown ? ring('!dm') : before)
  })

  it('clearIncoming for a room takes only that room’s ring, and hands the ring back', () => {
    const s = useCallStore()
    s.offerIncoming(ring('!dm'))
    expect(s.clearIncoming('!elsewhere')).toBeNull()
    expect(s.incoming?.roomId).toBe('!dm')
    expect(s.clearIncoming()).toEqual(ring('!dm'))
    expect([s.incoming, s.clearIncoming()]).toEqual([null, null])
  })

  it('a reconnect reported when no call is live changes nothing', () => {
    const s = useCallStore()
    s.setReconnecting(true)
    expect(s.reconnecting).toBe(false)
    s.dispatch('place')
    s.setReconnecting(true)
    expect(s.reconnecting).toBe(true)
  })

  it.each([
    ['nobody is in the call yet, so it rings out', false, true],
    ['others are in the call, so it is joined', true, false],
  ])('place when %s', (_name, ongoing, outgoing) => {
    const s = useCallStore()
    s.setOngoing('!room', ongoing)
    s.setError('from before')
    s.place('!room', { groupCall: true, roomName: 'Team' })
    expect([s.phase, s.roomId, s.groupCall, s.callRoomName, s.outgoing, s.error]).toEqual([
      'connecting',
      '!room',
      true,
      'Team',
      outgoing,
      null,
    ])
  })
})
