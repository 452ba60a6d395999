// Tests that change the homeserver itself: a short token lifetime, and the
// server going away mid-sync. They restore the usual server when done.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { registerUser, waitForSynapse } from '../support/synapse'
import { createRoom, passwordLogin, sendText, waitFor } from '../support/matrix'
import { recorder } from '../support/chat'
import { synapse } from '../support/synapseControl'

afterEach(() => stopChat())
afterAll(() => {
  synapse('start')
})

describe('token refresh', () => {
  beforeAll(() => {
    synapse('start', { VELMO_SYNAPSE_TOKEN_LIFETIME: '12s' })
    return waitForSynapse()
  })

  it('keeps syncing across several expiries and hands every new pair on', async () => {
    const [user, peer] = await Promise.all([
      registerUser({ prefix: 'refresh' }),
      registerUser({ prefix: 'peer' }),
    ])
    const session = await passwordLogin(user)
    expect(session.expiresInMs).toBeLessThanOrEqual(12_000)
    const room = await createRoom(peer, { invite: [user.userId] })
    const rec = recorder()
    await startChat(session, rec.cbs)
    await waitFor(() => rec.states().includes('PREPARED'), 30_000)
    await getClient()!.joinRoom(room)

    // A busy room: each message ends the sync long-poll, so an expired token
    // is noticed within seconds rather than at the end of a 30 s poll.
    let chatter = 0
    const busy = setInterval(
      () => void sendText(peer, room, `chatter ${chatter++}`).catch(() => undefined),
      2000,
    )
    try {
      for (let round = 1; round <= 3; round++) {
        await waitFor(() => rec.count('onTokensRefreshed') >= round, 40_000, `refresh ${round}`)
        const id = await sendText(peer, room, `after refresh ${round}`)
        await waitFor(
          () => getClient()!.getRoom(room)?.findEventById(id),
          20_000,
          `message ${round}`,
        )
      }
    } finally {
      clearInterval(busy)
    }
    const pairs = rec.calls.filter((c) => c.name === 'onTokensRefreshed').map((c) => c.args)
    expect(new Set(pairs.map(([access]) => access)).size).toBe(pairs.length)
    expect(
      pairs.every(([access, refresh]) => typeof access === 'string' && typeof refresh === 'string'),
    ).toBe(true)
    expect(rec.count('onSessionExpired')).toBe(0)
  }, 150_000)
})

describe('server outage', () => {
  beforeAll(() => {
    synapse('start')
    return waitForSynapse()
  })

  it('reports the outage, recovers when the server returns, and keeps the session', async () => {
    const [user, peer] = await Promise.all([
      registerUser({ prefix: 'outage' }),
      registerUser({ prefix: 'other' }),
    ])
    const room = await createRoom(peer, { invite: [user.userId] })
    const rec = recorder()
    await startChat(await passwordLogin(user), rec.cbs)
    await waitFor(() => rec.states().includes('PREPARED'), 30_000)
    await getClient()!.joinRoom(room)

    synapse('stop')
    await waitFor(
      () => rec.states().some((s) => s === 'RECONNECTING' || s === 'ERROR'),
      60_000,
      'outage state',
    )
    synapse('start')
    const id = await sendText(peer, room, 'back again')
    await waitFor(
      () => getClient()!.getRoom(room)?.findEventById(id),
      90_000,
      'message after outage',
    )
    await waitFor(() => rec.states().at(-1) === 'SYNCING', 30_000, 'syncing again')
    expect(rec.count('onSessionExpired')).toBe(0)
  }, 200_000)
})
