// Call signalling against the real homeserver and the harness's focus
// service: focus discovery, OpenID tokens and the token mint, call power
// levels, call memberships and their clean-up, and the ring event.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import {
  clearPeerCallMemberships,
  clearStaleSelfMemberships,
  ensureCallPowerLevels,
  getOpenIdToken,
  getRtcFocusUrl,
  getRtcSession,
  hasOngoingCall,
  joinRtcMembership,
  leaveRtcMembership,
  sendCallNotify,
} from '@/client/rtc'
import { mintSfuToken } from '@/calls/focus'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, stateOrNone, waitFor } from '../support/matrix'
import { recorder, startPrepared } from '../support/chat'

const MEMBER = 'org.matrix.msc3401.call.member'
const FOCUS = 'http://127.0.0.1:8090'
const enc = encodeURIComponent

const stateKey = (u: RegisteredUser, deviceId = u.deviceId) => `_${u.userId}_${deviceId}_m.call`
const putMember = (u: RegisteredUser, room: string, key: string, content: unknown) =>
  api(u, 'PUT', `/rooms/${enc(room)}/state/${MEMBER}/${enc(key)}`, content)
const getMember = (u: RegisteredUser, room: string, key: string) =>
  api(u, 'GET', `/rooms/${enc(room)}/state/${MEMBER}/${enc(key)}`)
const powerLevels = (u: RegisteredUser, room: string) =>
  api<Record<string, unknown> & { events?: Record<string, number> }>(
    u,
    'GET',
    `/rooms/${enc(room)}/state/m.room.power_levels/`,
  )

function membership(deviceId: string, createdTs = Date.now(), expires = 3_600_000) {
  return {
    application: 'm.call',
    call_id: '',
    scope: 'm.room',
    device_id: deviceId,
    created_ts: createdTs,
    expires,
    focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
    foci_preferred: [{ type: 'livekit', livekit_service_url: FOCUS, livekit_alias: 'x' }],
  }
}

/** A room of `owner` that everyone in `others` has joined; calls open to all. */
async function sharedRoom(owner: RegisteredUser, others: RegisteredUser[], extra = {}) {
  const room = await createRoom(owner, {
    invite: others.map((o) => o.userId),
    power_level_content_override: { events: { [MEMBER]: 0 } },
    ...extra,
  })
  for (const o of others) await api(o, 'POST', `/join/${enc(room)}`, {})
  return room
}

let fixed = false
beforeAll(async () => {
  await waitForSynapse()
  fixed = (await fetch(`${FOCUS}/healthz`).catch(() => null))?.ok ?? false
})
afterEach(() => stopChat())

describe('focus discovery and the token mint', () => {
  it('finds the focus, and the focus service turns an OpenID token into a LiveKit grant', async () => {
    expect(fixed, 'focus service on 127.0.0.1:8090 (scripts/focus/focus.sh start)').toBe(true)
    const alice = await registerUser({ prefix: 'focus' })
    await startPrepared(alice)
    expect(await getRtcFocusUrl()).toBe(FOCUS)
    const token = await getOpenIdToken()
    expect(Object.keys(token).sort()).toEqual(
      ['access_token', 'expires_in', 'matrix_server_name', 'token_type'].sort(),
    )
    const grant = await mintSfuToken(FOCUS, '!room:localhost', token, alice.deviceId)
    const claims = JSON.parse(Buffer.from(grant.jwt.split('.')[1]!, 'base64url').toString())
    expect(grant.url).toMatch(/^wss?:\/\//)
    expect(claims.sub).toBe(`${alice.userId}:${alice.deviceId}`)
    expect(claims.video).toMatchObject({ roomJoin: true, canPublish: true, canSubscribe: true })

    const forged = { ...token, access_token: 'not-a-real-token' }
    await expect(mintSfuToken(FOCUS, '!room:localhost', forged, alice.deviceId)).rejects.toThrow(
      /^LiveKit token mint failed: 401 .*M_UNAUTHORIZED/,
    )
  })

  it('a focus that answers without url/jwt is refused', async () => {
    const fetchSpy = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue(new Response(JSON.stringify({ url: 'ws://x' }), { status: 200 }))
    try {
      await expect(mintSfuToken(FOCUS, '!r:hs', {} as never, null)).rejects.toThrow(
        'LiveKit token response missing url/jwt',
      )
      expect(JSON.parse(String(fetchSpy.mock.calls[0]![1]!.body)).device_id).toBe('web')
    } finally {
      fetchSpy.mockRestore()
    }
  })
})

describe('call power levels', () => {
  it.each([
    ['the creator, default levels', 'owner', true, {}],
    [
      'the creator, levels already open',
      'owner',
      false,
      { [MEMBER]: 0, 'm.call.member': 0, 'm.rtc.member': 0 },
    ],
    ['a member without the right to change them', 'member', false, {}],
  ])('%s (%s): rewritten %s', async (_name, who, rewritten, events) => {
    const [owner, member] = await Promise.all([
      registerUser({ prefix: 'pl' }),
      registerUser({ prefix: 'plm' }),
    ])
    const room = await createRoom(owner, {
      invite: [member.userId],
      power_level_content_override: { events, state_default: 50 },
    })
    await api(member, 'POST', `/join/${enc(room)}`, {})
    const before = await powerLevels(owner, room)
    await startPrepared(who === 'owner' ? owner : member)
    await ensureCallPowerLevels(room)
    const after = await powerLevels(owner, room)
    if (rewritten) {
      expect(after.events).toMatchObject({ [MEMBER]: 0, 'm.call.member': 0, 'm.rtc.member': 0 })
      expect(after.users).toEqual(before.users)
    } else expect(after).toEqual(before)
  })
})

describe('call memberships', () => {
  it('join writes the membership; others count it; leave empties only this device and expired ones', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'mja' }),
      registerUser({ prefix: 'mjb' }),
    ])
    const room = await sharedRoom(alice, [bob])
    // Alice on another device, in the call right now, and a long-dead one.
    await putMember(alice, room, stateKey(alice, 'PHONE'), membership('PHONE'))
    await putMember(alice, room, stateKey(alice, 'OLD'), membership('OLD', Date.now() - 7_200_000))
    await startPrepared(alice)

    const session = joinRtcMembership(room, FOCUS)!
    await waitFor(() => session.isJoined(), 15_000, 'joined')
    const mine = await waitFor(async () => {
      const c = await stateOrNone(bob, room, MEMBER, stateKey(alice))
      return c && Object.keys(c).length > 0 ? c : null
    })
    expect(mine).toMatchObject({
      application: 'm.call',
      call_id: '',
      scope: 'm.room',
      device_id: alice.deviceId,
      membershipID: `${alice.userId}:${alice.deviceId}`,
      expires: 14_400_000,
      focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
      foci_preferred: [{ type: 'livekit', livekit_service_url: FOCUS, livekit_alias: room }],
    })
    expect(hasOngoingCall(room)).toBe(false)

    await putMember(bob, room, stateKey(bob), membership(bob.deviceId))
    await waitFor(() => hasOngoingCall(room), 10_000, 'bob counted')
    expect(getRtcSession(room)!.focusInUse()).toMatchObject({ livekit_service_url: FOCUS })

    await leaveRtcMembership(room)
    expect(await getMember(bob, room, stateKey(alice))).toEqual({})
    expect(await getMember(bob, room, stateKey(alice, 'OLD'))).toEqual({})
    expect(await getMember(bob, room, stateKey(alice, 'PHONE'))).toMatchObject({
      device_id: 'PHONE',
    })
  })

  const old = (b: RegisteredUser) => membership(b.deviceId, Date.now() - 7_200_000, 60_000)
  const fresh = (b: RegisteredUser) => membership(b.deviceId)
  it.each([
    ['expired', false, old],
    ['of a user who left', false, fresh],
    ['fresh', true, fresh],
  ])('a peer membership that is %s counts: %s', async (name, counts, content) => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'mca' }),
      registerUser({ prefix: 'mcb' }),
    ])
    const room = await sharedRoom(alice, [bob])
    await putMember(bob, room, stateKey(bob), content(bob))
    const left = name === 'of a user who left'
    if (left) await api(bob, 'POST', `/rooms/${enc(room)}/leave`, {})
    await startPrepared(alice)
    // The verdict comes from the room's state: wait until both the membership
    // and (for a user who left) the leave are in it.
    await waitFor(
      () => {
        const roomState = getClient()?.getRoom(room)?.currentState
        return (
          !!roomState?.getStateEvents(MEMBER, stateKey(bob)) &&
          (!left || roomState.getMember(bob.userId)?.membership === 'leave')
        )
      },
      15_000,
      'room state',
    )
    expect(hasOngoingCall(room)).toBe(counts)
  })

  it('a membership belongs to its sender, whatever its state key says', async () => {
    const [alice, bob, eve] = await Promise.all([
      registerUser({ prefix: 'msa' }),
      registerUser({ prefix: 'msb' }),
      registerUser({ prefix: 'mse' }),
    ])
    const room = await sharedRoom(alice, [bob, eve])
    await putMember(eve, room, stateKey(bob, 'EVEDEV'), membership('EVEDEV'))
    await startPrepared(alice)
    const users = await waitFor(() => {
      const list = getRtcSession(room)?.memberships() ?? []
      return list.length > 0 ? list.map((m) => m.userId) : null
    })
    expect(users).toEqual([eve.userId])
  })

  it('clearing stale self memberships spares another device of the user that is in the call', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'mxa' }),
      registerUser({ prefix: 'mxb' }),
    ])
    const room = await sharedRoom(alice, [bob])
    await putMember(alice, room, stateKey(alice), membership(alice.deviceId))
    await putMember(alice, room, stateKey(alice, 'PHONE'), membership('PHONE'))
    await putMember(alice, room, stateKey(alice, 'OLD'), membership('OLD', Date.now() - 7_200_000))
    await startPrepared(alice)

    await clearStaleSelfMemberships(room)
    expect(await getMember(bob, room, stateKey(alice))).toEqual({})
    expect(await getMember(bob, room, stateKey(alice, 'OLD'))).toEqual({})
    expect(await getMember(bob, room, stateKey(alice, 'PHONE'))).toMatchObject({
      device_id: 'PHONE',
    })
  })

  it('clearPeerCallMemberships spares the kept users and counts what it cleared', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'mpa' }),
      registerUser({ prefix: 'mpb' }),
    ])
    const room = await sharedRoom(alice, [bob])
    await putMember(bob, room, stateKey(bob), membership(bob.deviceId))
    await startPrepared(alice)
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined)
    try {
      expect(await clearPeerCallMemberships(room, new Set([bob.userId]))).toBe(0)
      expect(info.mock.calls.some((c) => String(c[0]).includes('rescued DM'))).toBe(false)
      expect(await clearPeerCallMemberships(room)).toBe(1)
      expect(info).toHaveBeenCalledWith(
        `[ring] rescued DM ${room}: cleared 1 confirmed-dead peer ghost(s)`,
      )
    } finally {
      info.mockRestore()
    }
    expect(await getMember(bob, room, stateKey(bob))).toEqual({})
  })
})

describe('ringing', () => {
  it('sendCallNotify rings one person with the call id', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'rna' }),
      registerUser({ prefix: 'rnb' }),
    ])
    const room = await sharedRoom(alice, [bob])
    await startPrepared(alice)
    await sendCallNotify(room, bob.userId, 'c123')
    const events = await api<{ chunk: { type: string; content: unknown }[] }>(
      bob,
      'GET',
      `/rooms/${enc(room)}/messages?dir=b&limit=10`,
    )
    expect(events.chunk.find((e) => e.type === 'org.matrix.msc4075.call.notify')?.content).toEqual({
      application: 'm.call',
      call_id: 'c123',
      notify_type: 'ring',
      'm.mentions': { user_ids: [bob.userId], room: false },
    })
    stopChat()
    await expect(sendCallNotify(room, bob.userId, 'c1')).rejects.toThrow('Not connected')
    await expect(getOpenIdToken()).rejects.toThrow('Not connected')
  })

  it('a call that starts with a fresh membership rings without its ring event; an old one only shows', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'rma' }),
      registerUser({ prefix: 'rmb' }),
    ])
    const [fresh, old] = await Promise.all([sharedRoom(alice, [bob]), sharedRoom(alice, [bob])])
    const rec = recorder()
    await startPrepared(alice, { callbacks: rec.cbs })
    // Written after the old room's, so once it is heard the old one was too.
    await putMember(bob, old, stateKey(bob), membership(bob.deviceId, Date.now() - 300_000))
    await putMember(bob, fresh, stateKey(bob), membership(bob.deviceId))
    await waitFor(() => rec.seen('onCallNotify'), 20_000, 'the ring')
    await waitFor(() => rec.seen('onCallPresence', ([r, on]) => r === old && on === true))
    expect(rec.calls.filter((c) => c.name === 'onCallNotify').map((c) => c.args[0])).toEqual([
      { roomId: fresh, callId: `rtc:${fresh}`, fromUser: bob.userId },
    ])
    expect(rec.seen('onCallPresence', ([r, on]) => r === fresh && on === true)).toBe(true)
  })
})
