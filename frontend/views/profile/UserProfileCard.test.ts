// The profile card against a fake client service: it shows only the person
// asked for last, keeps its shown state when the server refuses, and reads
// the person's trust again after a verification.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import {
  getUserCard,
  getUserCardExtras,
  setUserIgnored,
  type UserCardDto,
  type UserCardExtrasDto,
} from '@/client/chatClient'
import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'
import UserProfileCard from './UserProfileCard.vue'
import { COPIED_MS, VERIFIED_RETRY_MS } from './useProfileCard'

vi.mock('@/client/chatClient', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  getUserCard: vi.fn(),
  getUserCardExtras: vi.fn(),
  setUserIgnored: vi.fn(),
}))
vi.mock('@/client/media', () => ({ loadAuthedMedia: vi.fn(async () => '') }))

function cardOf(userId: string, more: Partial<UserCardDto> = {}): UserCardDto {
  const name = userId.slice(1, userId.indexOf(':'))
  return {
    userId,
    displayName: name.toUpperCase(),
    presence: 'online',
    isMe: false,
    isIgnored: false,
    ...more,
  }
}

/** A promise the test settles by hand, to order the server's answers. */
function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

function setUp() {
  setActivePinia(createPinia())
  const ui = useUiStore()
  const chat = useChatStore()
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: { template: '<div />' } },
      { path: '/settings', name: 'settings', component: { template: '<div />' } },
    ],
  })
  const wrapper = mount(UserProfileCard, { global: { plugins: [router] }, attachTo: document.body })
  return { ui, chat, router, wrapper }
}

describe('UserProfileCard', () => {
  let env: ReturnType<typeof setUp>
  const text = () => env.wrapper.text()
  const button = (label: string) => env.wrapper.findAll('button').find((b) => b.text() === label)

  beforeEach(() => {
    vi.mocked(getUserCard).mockReset()
    vi.mocked(getUserCardExtras).mockReset().mockResolvedValue({})
    vi.mocked(setUserIgnored).mockReset()
    env = setUp()
  })
  afterEach(() => {
    env.wrapper.unmount()
    vi.useRealTimers()
  })

  it('shows only the second person when the first one’s answers arrive late', async () => {
    const first = deferred<UserCardDto>()
    const firstExtras = deferred<UserCardExtrasDto>()
    vi.mocked(getUserCard).mockImplementation((id) =>
      id === '@ann:hs' ? first.promise : Promise.resolve(cardOf(id)),
    )
    vi.mocked(getUserCardExtras).mockImplementation((id) =>
      id === '@ann:hs' ? firstExtras.promise : Promise.resolve({ bio: 'Bob’s bio' }),
    )
    env.chat.activeRoomId = '!room:hs'
    env.ui.openProfile('@ann:hs')
    await flushPromises()
    expect(text()).toContain('…')
    env.ui.openProfile('@bob:hs')
    await flushPromises()
    expect(getUserCard).toHaveBeenLastCalledWith('@bob:hs', '!room:hs')
    first.resolve(cardOf('@ann:hs'))
    firstExtras.resolve({ bio: 'Ann’s bio' })
    await flushPromises()
    expect(text()).toContain('BOB')
    expect(text()).toContain('Bob’s bio')
    expect(text()).not.toContain('ANN')
    expect(text()).not.toContain('Ann’s bio')
    // Ann's extras were never even asked for: her card had not arrived.
    expect(getUserCardExtras).not.toHaveBeenCalledWith('@ann:hs')
  })

  it('keeps the placeholders when the card cannot be read', async () => {
    vi.mocked(getUserCard).mockRejectedValue(new Error('offline'))
    env.ui.openProfile('@ann:hs')
    await flushPromises()
    expect(env.wrapper.find('h2').text()).toBe('…')
    expect(button('Message')).toBeUndefined()
  })

  it('blocks and unblocks, and shows no change when the server refuses', async () => {
    vi.mocked(getUserCard).mockResolvedValue(cardOf('@bob:hs'))
    env.ui.openProfile('@bob:hs')
    await flushPromises()
    vi.mocked(setUserIgnored).mockResolvedValueOnce()
    await button('Block')!.trigger('click')
    await flushPromises()
    expect(setUserIgnored).toHaveBeenLastCalledWith('@bob:hs', true)
    expect(button('Unblock')?.attributes('title')).toBe('Unblock')

    vi.mocked(setUserIgnored).mockRejectedValueOnce(new Error('M_FORBIDDEN'))
    await button('Unblock')!.trigger('click')
    await flushPromises()
    expect(setUserIgnored).toHaveBeenLastCalledWith('@bob:hs', false)
    expect(button('Unblock')?.attributes('disabled')).toBeUndefined()
  })

  it('shows Copied! for a moment after copying the handle, and nothing when copying fails', async () => {
    vi.useFakeTimers()
    const writeText = vi.fn(async (_: string) => undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    vi.mocked(getUserCard).mockResolvedValue(cardOf('@bob:hs'))
    env.ui.openProfile('@bob:hs')
    await flushPromises()
    const handle = () => env.wrapper.get('[title="Copy handle"]')
    await handle().trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('@bob:hs')
    expect(handle().text()).toBe('Copied!')
    vi.advanceTimersByTime(COPIED_MS - 1)
    await flushPromises()
    expect(handle().text()).toBe('Copied!')
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(handle().text()).toBe('@bob:hs')

    writeText.mockRejectedValueOnce(new Error('denied'))
    await handle().trigger('click')
    await flushPromises()
    expect(handle().text()).toBe('@bob:hs')
  })

  it('offers messaging to others and editing to oneself', async () => {
    vi.mocked(getUserCard).mockImplementation(async (id) => cardOf(id, { isMe: id === '@me:hs' }))
    const startDM = vi.spyOn(env.chat, 'startDM').mockResolvedValue('!dm:hs')
    env.ui.openProfile('@bob:hs')
    await flushPromises()
    await button('Message')!.trigger('click')
    expect(env.ui.profileUserId).toBeNull()
    expect(startDM).toHaveBeenCalledWith('@bob:hs')

    env.ui.openProfile('@me:hs')
    await flushPromises()
    expect(button('Block')).toBeUndefined()
    await button('Edit profile')!.trigger('click')
    await flushPromises()
    expect(env.ui.profileUserId).toBeNull()
    expect(env.router.currentRoute.value.name).toBe('settings')
  })

  it('reads the trust again after a verification until it reports verified', async () => {
    vi.useFakeTimers()
    vi.mocked(getUserCard).mockResolvedValue(cardOf('@bob:hs'))
    vi.mocked(getUserCardExtras)
      .mockResolvedValueOnce({ verified: false })
      .mockResolvedValueOnce({ verified: false })
      .mockResolvedValueOnce({ verified: true })
    const store = env.chat as unknown as { verification: { phase: string } | null }
    store.verification = { phase: 'started' }
    env.ui.openProfile('@bob:hs')
    await flushPromises()
    expect(text()).toContain('⚠ Unverified')
    expect(text()).toContain('Identity not verified')

    store.verification = { phase: 'done' }
    for (const ms of VERIFIED_RETRY_MS) {
      vi.advanceTimersByTime(ms)
      await flushPromises()
    }
    // The first read at 0 ms still says unverified; the one after 600 ms says verified.
    expect(getUserCardExtras).toHaveBeenCalledTimes(3)
    expect(text()).toContain('✓ Verified')
    expect(text()).toContain('Cross-signing trusted')
  })
})
