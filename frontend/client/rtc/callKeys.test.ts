import { describe, expect, it } from 'vitest'
import { CallKeyManager, keyToBase64, type KeyAnnouncement, type KeyMember } from './callKeys'

const ROOM = '!call:hs'
const ME = { userId: '@me:hs', deviceId: 'MINE' }
const member = (userId: string, deviceId: string, membershipId = `$${deviceId}`): KeyMember => ({
  userId,
  deviceId,
  membershipId,
})
const BOB = member('@bob:hs', 'BOB1')
const CAROL = member('@carol:hs', 'CAR1')
const SELF = member(ME.userId, ME.deviceId)

function setup() {
  let now = 1_000_000
  let seed = 0
  const sent: { targets: string[]; index: number; key: string }[] = []
  const announced: KeyAnnouncement[] = []
  const timers: { at: number; run: () => void }[] = []
  const mgr = new CallKeyManager({
    roomId: ROOM,
    me: ME,
    send: async (targets, content) => {
      const keys = content.keys as { index: number; key: string }
      sent.push({ targets: targets.map((t) => t.deviceId), index: keys.index, key: keys.key })
    },
    announce: (a) => announced.push(a),
    now: () => now,
    randomKey: () => new Uint8Array(16).fill(++seed),
    later: (ms, run) => {
      const t = { at: now + ms, run }
      timers.push(t)
      return () => timers.splice(timers.indexOf(t), 1)
    },
  })
  const advance = (ms: number) => {
    now += ms
    for (const t of timers.filter((x) => x.at <= now)) {
      timers.splice(timers.indexOf(t), 1)
      t.run()
    }
  }
  return { mgr, sent, announced, advance }
}

describe('CallKeyManager sending', () => {
  it('gives the first key (index 0) to every other member and uses it at once', () => {
    const { mgr, sent, announced } = setup()
    mgr.membershipsChanged([SELF, BOB, CAROL])
    expect(sent.map((s) => [s.targets, s.index])).toEqual([[['BOB1', 'CAR1'], 0]])
    expect(announced.map((a) => [a.identity, a.index])).toEqual([['@me:hs:MINE', 0]])
  })

  it('a newcomer gets the current key while it is fresh, a new key after 10 s', () => {
    const { mgr, sent, advance } = setup()
    mgr.membershipsChanged([SELF, BOB])
    advance(9_000)
    mgr.membershipsChanged([SELF, BOB, CAROL])
    expect(sent.at(-1)).toMatchObject({ targets: ['CAR1'], index: 0 })
    const late = member('@dan:hs', 'DAN1')
    advance(2_000)
    mgr.membershipsChanged([SELF, BOB, CAROL, late])
    expect(sent.at(-1)).toMatchObject({ targets: ['BOB1', 'CAR1', 'DAN1'], index: 1 })
  })

  it('someone leaving rotates the key; it is used only 1 s after sending', () => {
    const { mgr, sent, announced, advance } = setup()
    mgr.membershipsChanged([SELF, BOB, CAROL])
    mgr.membershipsChanged([SELF, BOB])
    expect(sent.at(-1)).toMatchObject({ targets: ['BOB1'], index: 1 })
    expect(announced.map((a) => a.index)).toEqual([0])
    advance(1_000)
    expect(announced.map((a) => a.index)).toEqual([0, 1])
    expect(sent.at(-1)!.key).not.toBe(sent[0]!.key)
  })

  it('a device that re-joins with a new membership counts as new', () => {
    const { mgr, sent, advance } = setup()
    mgr.membershipsChanged([SELF, BOB])
    advance(20_000)
    mgr.membershipsChanged([SELF, member('@bob:hs', 'BOB1', '$again')])
    expect(sent.map((s) => s.index)).toEqual([0, 1])
  })

  it('wraps the key index after 255', () => {
    const { mgr, sent } = setup()
    mgr.membershipsChanged([SELF, BOB, CAROL])
    // Every departure of Carol rotates the key once.
    for (let i = 0; i < 256; i++) {
      mgr.membershipsChanged([SELF, BOB])
      mgr.membershipsChanged([SELF, BOB, CAROL])
    }
    expect(
      sent
        .filter((s) => s.targets.join() === 'BOB1')
        .map((s) => s.index)
        .slice(-2),
    ).toEqual([255, 0])
  })
})

const keyMsg = (overrides: Record<string, unknown> = {}) => ({
  keys: { index: 2, key: keyToBase64(new Uint8Array(16).fill(7)) },
  room_id: ROOM,
  member: { claimed_device_id: 'BOB1', id: '@bob:hs:BOB1' },
  session: { call_id: '', application: 'm.call', scope: 'm.room' },
  sent_ts: 5,
  ...overrides,
})
const olm = (userId = '@bob:hs', deviceId: string | null = 'BOB1') => ({ userId, deviceId })

describe('CallKeyManager receiving', () => {
  it.each([
    ['in the clear', false, keyMsg(), null],
    ['Olm from another device than claimed', false, keyMsg(), olm('@bob:hs', 'OTHER')],
    ['Olm from another user than the sync sender', false, keyMsg(), olm('@eve:hs', 'BOB1')],
    [
      'body naming another member id',
      false,
      keyMsg({ member: { claimed_device_id: 'BOB1', id: '@eve:hs:BOB1' } }),
      olm(),
    ],
    ['for another room', false, keyMsg({ room_id: '!other:hs' }), olm()],
    ['without a key', false, keyMsg({ keys: { index: 2 } }), olm()],
    ['with a text index', false, keyMsg({ keys: { index: '2', key: 'AAAA' } }), olm()],
    ['without claimed_device_id', false, keyMsg({ member: { id: '@bob:hs:BOB1' } }), olm()],
    ['well-formed and authenticated', true, keyMsg(), olm()],
  ])('a key message %s: accepted %s', (_name, accepted, content, encryptedFrom) => {
    const { mgr, announced } = setup()
    mgr.membershipsChanged([SELF, BOB])
    const before = announced.length
    expect(mgr.receive({ sender: '@bob:hs', content, encryptedFrom })).toBe(accepted)
    expect(announced.length - before).toBe(accepted ? 1 : 0)
    if (accepted) expect(announced.at(-1)).toMatchObject({ identity: '@bob:hs:BOB1', index: 2 })
  })

  it('an older key for the same member and index is dropped', () => {
    const { mgr, announced } = setup()
    mgr.membershipsChanged([SELF, BOB])
    mgr.receive({ sender: '@bob:hs', content: keyMsg({ sent_ts: 10 }), encryptedFrom: olm() })
    expect(
      mgr.receive({ sender: '@bob:hs', content: keyMsg({ sent_ts: 9 }), encryptedFrom: olm() }),
    ).toBe(false)
    expect(announced.filter((a) => a.identity === '@bob:hs:BOB1')).toHaveLength(1)
  })

  it('holds a key from a device not yet in the call until its membership counts', () => {
    const { mgr, announced } = setup()
    mgr.membershipsChanged([SELF])
    mgr.receive({ sender: '@bob:hs', content: keyMsg(), encryptedFrom: olm() })
    expect(announced.some((a) => a.identity === '@bob:hs:BOB1')).toBe(false)
    mgr.membershipsChanged([SELF, BOB])
    expect(announced.filter((a) => a.identity === '@bob:hs:BOB1')).toHaveLength(1)
  })

  it('reannounce repeats the own key and every accepted key', () => {
    const { mgr, announced } = setup()
    mgr.membershipsChanged([SELF, BOB])
    mgr.receive({ sender: '@bob:hs', content: keyMsg(), encryptedFrom: olm() })
    announced.length = 0
    mgr.reannounce()
    expect(announced.map((a) => a.identity).sort()).toEqual(['@bob:hs:BOB1', '@me:hs:MINE'])
  })
})
