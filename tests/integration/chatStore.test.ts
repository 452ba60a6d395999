import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useChatStore } from '@/client/chat/store'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, sendText, waitFor } from '../support/matrix'

const sessionOf = (u: RegisteredUser) => ({
  homeserver: HS_URL,
  userId: u.userId,
  deviceId: u.deviceId,
  accessToken: u.accessToken,
})

async function startedStore(user: RegisteredUser) {
  setActivePinia(createPinia())
  const chat = useChatStore()
  await chat.start(sessionOf(user))
  await waitFor(() => chat.ready, 30_000, 'first sync')
  return chat
}

let chat: ReturnType<typeof useChatStore> | null = null
beforeAll(() => waitForSynapse())
beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  chat?.reset()
  chat = null
})

describe('chat store against the homeserver', () => {
  it('shows a sent message at once and keeps counts in step as someone writes and we read', async () => {
    const [me, them] = await Promise.all([
      registerUser({ prefix: 'me' }),
      registerUser({ prefix: 'them' }),
    ])
    const roomId = await createRoom(them, { name: 'Standup', invite: [me.userId] })
    await api(me, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
    chat = await startedStore(me)
    const store = chat
    await waitFor(() => store.rooms.some((r) => r.id === roomId), 20_000, 'room listed')

    for (const text of ['one', 'two', 'three']) await sendText(them, roomId, text)
    await waitFor(() => store.rooms.find((r) => r.id === roomId)?.unread === 3, 20_000, 'unread 3')
    expect(store.notificationCount).toBe(3)
    expect(store.channels.map((r) => r.id)).toContain(roomId)

    store.selectRoom(roomId)
    await waitFor(() => store.rooms.find((r) => r.id === roomId)?.unread === 0, 20_000, 'read')
    expect(store.notificationCount).toBe(0)

    const sending = store.send('  hello from the store  ')
    // The local echo shows while the send is still under way.
    await waitFor(() => store.messages.at(-1)?.body === 'hello from the store', 2000, 'local echo')
    expect(store.messages.at(-1)).toMatchObject({ isMe: true })
    await sending
    await waitFor(
      () =>
        store.messages.some(
          (m) => m.body === 'hello from the store' && !('status' in m && m.status),
        ),
      20_000,
      'sent',
    )
    expect(store.messages.filter((m) => m.body === 'hello from the store')).toHaveLength(1)
  })

  it('takes a left room away at once and for good', async () => {
    const [me, them] = await Promise.all([
      registerUser({ prefix: 'leaver' }),
      registerUser({ prefix: 'host' }),
    ])
    const roomId = await createRoom(them, { name: 'Leave me', invite: [me.userId] })
    const stayId = await createRoom(them, { name: 'Stay here', invite: [me.userId] })
    for (const id of [roomId, stayId]) await api(me, 'POST', `/join/${encodeURIComponent(id)}`, {})
    chat = await startedStore(me)
    const store = chat
    await waitFor(() => store.rooms.some((r) => r.id === roomId), 20_000)
    store.selectRoom(roomId)
    await store.leaveRoom()
    expect(store.rooms.some((r) => r.id === roomId)).toBe(false)
    expect(store.activeRoomId).toBeNull()
    // Activity in the room after we left must not bring it back: once a later
    // message of another room is listed, the sync that would have done it is in.
    await sendText(them, roomId, 'still here?')
    await sendText(them, stayId, 'marker')
    await waitFor(() => (store.rooms.find((r) => r.id === stayId)?.unread ?? 0) > 0, 20_000)
    expect(store.rooms.some((r) => r.id === roomId)).toBe(false)
  })

  it('changes a space’s name, topic, visibility and members', async () => {
    const [me, them] = await Promise.all([
      registerUser({ prefix: 'spaceadmin' }),
      registerUser({ prefix: 'spacemember' }),
    ])
    chat = await startedStore(me)
    const store = chat
    const spaceId = await store.createSpace('Design')
    await waitFor(() => store.spaces.some((s) => s.id === spaceId), 20_000, 'space listed')
    const space = () => store.spaces.find((s) => s.id === spaceId)

    await store.renameSpace(spaceId, '   ')
    await store.renameSpace(spaceId, '  Product design ')
    await store.setSpaceTopic(spaceId, 'Shapes and colours')
    await store.setSpacePublic(spaceId, true)
    await waitFor(() => space()?.name === 'Product design', 20_000, 'renamed')
    await waitFor(() => space()?.isPublic === true, 20_000, 'public')
    expect(space()?.topic).toBe('Shapes and colours')
    const listing = await api<{ visibility: string }>(
      me,
      'GET',
      `/directory/list/room/${encodeURIComponent(spaceId)}`,
    )
    expect(listing.visibility).toBe('public')
    expect(store.spacePermissions(spaceId)?.canEdit).toBe(true)

    await store.inviteToSpace(spaceId, them.userId)
    await api(them, 'POST', `/join/${encodeURIComponent(spaceId)}`, {})
    await store.setSpaceMemberRole(spaceId, them.userId, 50)
    const levels = await api<{ users: Record<string, number> }>(
      me,
      'GET',
      `/rooms/${encodeURIComponent(spaceId)}/state/m.room.power_levels/`,
    )
    expect(levels.users[them.userId]).toBe(50)
    await store.removeSpaceMember(spaceId, them.userId)
    const member = await api<{ membership: string }>(
      me,
      'GET',
      `/rooms/${encodeURIComponent(spaceId)}/state/m.room.member/${encodeURIComponent(them.userId)}`,
    )
    expect(member.membership).toBe('leave')
  })

  it('keeps drafts per account across a restart', async () => {
    const [a, b] = await Promise.all([
      registerUser({ prefix: 'drafta' }),
      registerUser({ prefix: 'draftb' }),
    ])
    chat = await startedStore(a)
    chat.setDraft('!room:localhost', 'half a thought')
    chat.setDraft('!other:localhost', '   ')
    chat.reset()

    chat = await startedStore(b)
    expect(chat.getDraft('!room:localhost')).toBeNull()
    chat.reset()

    chat = await startedStore(a)
    expect(chat.getDraft('!room:localhost')).toBe('half a thought')
    expect(chat.getDraft('!other:localhost')).toBeNull()
  })

  it('follows sidebar preferences from another device and saves its own', async () => {
    const me = await registerUser({ prefix: 'sidebar' })
    chat = await startedStore(me)
    const store = chat
    const path = `/user/${encodeURIComponent(me.userId)}/account_data/io.velmo.sidebar`
    // Another device of the same account rearranges the sections (malformed parts included).
    await api(me, 'PUT', path, { v: 1, order: ['dm', 7], hidden: 'nope', folded: ['fav'] })
    await waitFor(() => store.sidebarPrefs.order[0] === 'dm', 20_000, 'prefs from sync')
    expect(store.sidebarPrefs).toEqual({
      order: ['dm', 'fav', 'convo'],
      hidden: [],
      folded: ['fav'],
    })

    store.toggleSectionHidden('convo')
    store.moveSection('fav', -1)
    const saved = await waitFor(
      async () => {
        const content = await api<{ order: string[]; hidden: string[] }>(me, 'GET', path)
        return content.hidden.includes('convo') ? content : null
      },
      10_000,
      'saved prefs',
    )
    expect(saved).toEqual({
      v: 1,
      order: ['fav', 'dm', 'convo'],
      hidden: ['convo'],
      folded: ['fav'],
    })
  })

  it('re-reads the lists a bounded number of times for a burst of 200 events', async () => {
    const [me, them] = await Promise.all([
      registerUser({ prefix: 'burst' }),
      registerUser({ prefix: 'flood' }),
    ])
    const roomId = await createRoom(them, { name: 'Busy', invite: [me.userId] })
    await api(me, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
    chat = await startedStore(me)
    const store = chat
    await waitFor(() => store.rooms.some((r) => r.id === roomId), 20_000)
    await new Promise((r) => setTimeout(r, 500))
    const before = store.stats.listRefreshes
    const started = Date.now()
    for (let batch = 0; batch < 10; batch++) {
      await Promise.all(
        Array.from({ length: 20 }, (_, i) => sendText(them, roomId, `burst ${batch * 20 + i}`)),
      )
    }
    await waitFor(
      () => (store.rooms.find((r) => r.id === roomId)?.unread ?? 0) >= 200,
      30_000,
      'all 200 arrived',
    )
    await new Promise((r) => setTimeout(r, 300))
    const refreshes = store.stats.listRefreshes - before
    const seconds = (Date.now() - started) / 1000
    console.info(
      `[bench] 200 events over ${seconds.toFixed(1)} s caused ${refreshes} list refreshes`,
    )
    // At most one refresh per 120 ms window while the burst lasts, plus a few for its edges.
    expect(refreshes).toBeLessThanOrEqual(Math.ceil((seconds * 1000) / 120) + 5)
    expect(refreshes).toBeLessThan(100)
  })
})
