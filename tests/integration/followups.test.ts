// The work the client does on its own after the first sync: clearing this
// device's stale call memberships and unread counts stuck on the server.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { NotificationCountType } from 'matrix-js-sdk'
import { stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { clearStuckUnread } from '@/client/rooms/unread'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, sendText, waitFor } from '../support/matrix'
import { startPrepared } from '../support/chat'

const MEMBER = 'org.matrix.msc3401.call.member'
async function memberContent(user: RegisteredUser, roomId: string, stateKey: string) {
  return api(
    user,
    'GET',
    `/rooms/${encodeURIComponent(roomId)}/state/${MEMBER}/${encodeURIComponent(stateKey)}`,
  )
}

function membership(deviceId: string) {
  return {
    application: 'm.call',
    call_id: '',
    scope: 'm.room',
    device_id: deviceId,
    expires: 3_600_000,
    foci_preferred: [],
    focus_active: { type: 'livekit' },
  }
}

beforeAll(() => waitForSynapse())
afterEach(() => stopChat())

describe('follow-ups after the first sync', () => {
  it('clears only this device’s stale call memberships, and only for the start that found them', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'sweep' }),
      registerUser({ prefix: 'sweepb' }),
    ])
    const room = await createRoom(alice, { name: 'Calls' })
    const mine = `_${alice.userId}_${alice.deviceId}`
    const other = `_${alice.userId}_OTHERDEVICE`
    const put = (key: string, content: unknown) =>
      api(
        alice,
        'PUT',
        `/rooms/${encodeURIComponent(room)}/state/${MEMBER}/${encodeURIComponent(key)}`,
        content,
      )
    await put(mine, membership(alice.deviceId))
    await put(other, membership('OTHERDEVICE'))

    // Switching to another account right after the first sync must cancel
    // the sweep that was scheduled for the first one.
    await startPrepared(alice)
    const info = vi.spyOn(console, 'info')
    // (As the app does, the second account keeps its keys under a prefix of its own.)
    await startPrepared(bob, { cryptoPrefix: `velmo-crypto:${bob.userId}:${bob.deviceId}` })
    // The second account's own sweep is due after the first one's would have
    // been: once it has run, the first one had its chance.
    await waitFor(
      () =>
        info.mock.calls.some((c) =>
          String(c[0]).startsWith(`[ring] startup sweep: device=${bob.deviceId} `),
        ),
      15_000,
      "the second account's sweep",
    )
    info.mockRestore()
    expect(await memberContent(alice, room, mine)).toMatchObject({ device_id: alice.deviceId })

    await startPrepared(alice)
    await waitFor(
      async () => Object.keys(await memberContent(alice, room, mine)).length === 0,
      15_000,
      'sweep',
    )
    expect(await memberContent(alice, room, other)).toMatchObject({ device_id: 'OTHERDEVICE' })
  }, 60_000)

  it('clears unread counts the server kept after the rooms were read here, at most 25 at a time', async () => {
    const [reader, writer] = await Promise.all([
      registerUser({ prefix: 'reader' }),
      registerUser({ prefix: 'writer' }),
    ])
    const rooms = await Promise.all(
      Array.from({ length: 28 }, (_, i) =>
        createRoom(writer, { name: `Stuck ${i}`, invite: [reader.userId] }),
      ),
    )
    for (const room of rooms) await api(reader, 'POST', `/join/${encodeURIComponent(room)}`, {})
    await Promise.all(rooms.map((room) => sendText(writer, room, 'unread')))
    // The server counts notifications in the background: start only once it
    // reports every room's message, or a room may begin at zero and never
    // come up again in a sync. Its count may take in more than the message:
    // in one full run every room read 2 from the start. The repair only asks
    // whether a count is zero.
    const filter = encodeURIComponent(
      JSON.stringify({ room: { timeline: { limit: 1 } }, presence: { types: [] } }),
    )
    // Kept for the failure message: the rooms the server has not counted yet.
    let counts: Record<string, number | undefined> = {}
    await waitFor(
      async () => {
        const probe = await api<{
          rooms?: {
            join?: Record<string, { unread_notifications?: { notification_count?: number } }>
          }
        }>(reader, 'GET', `/sync?timeout=0&filter=${filter}`)
        const joined = probe.rooms?.join ?? {}
        counts = Object.fromEntries(
          rooms.map((id) => [id, joined[id]?.unread_notifications?.notification_count]),
        )
        return rooms.every((id) => (counts[id] ?? 0) > 0)
      },
      30_000,
      'server counts',
    ).catch((err: Error) => {
      const none = Object.entries(counts).filter(([, n]) => !n)
      throw new Error(`${err.message}; uncounted: ${JSON.stringify(none)}`)
    })

    await startPrepared(reader)
    const client = getClient()!
    await waitFor(
      () =>
        rooms.every(
          (id) =>
            (client.getRoom(id)?.getUnreadNotificationCount(NotificationCountType.Total) ?? 0) > 0,
        ),
      20_000,
      'counts',
    )
    // Read here (the count went to zero locally) but the receipt never reached the server.
    const [kept, ...readHere] = rooms
    for (const id of readHere)
      client.getRoom(id)!.setUnreadNotificationCount(NotificationCountType.Total, 0)

    const { cleared } = await clearStuckUnread()
    expect(cleared).toHaveLength(25)
    expect(cleared).not.toContain(kept)
    expect(readHere).toEqual(expect.arrayContaining(cleared))
    const probe = await api<{
      rooms: { join: Record<string, { unread_notifications?: { notification_count?: number } }> }
    }>(
      reader,
      'GET',
      `/sync?timeout=0&filter=${encodeURIComponent(JSON.stringify({ room: { timeline: { limit: 1 } } }))}`,
    )
    for (const id of cleared)
      expect(probe.rooms.join[id]?.unread_notifications?.notification_count).toBe(0)
    expect(probe.rooms.join[kept!]?.unread_notifications?.notification_count).toBeGreaterThan(0)
  }, 120_000)
})
