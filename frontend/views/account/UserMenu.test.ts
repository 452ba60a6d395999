import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { useAuthStore } from '@/accounts/authStore'
import { useChatStore } from '@/client/chat'
import UserMenu from './UserMenu.vue'

const Blank = { template: '<div />' }

function setUp() {
  setActivePinia(createPinia())
  const auth = useAuthStore()
  auth.state.sessions = [
    { homeserver: 'https://hs.example', userId: '@ana:hs.example', accessToken: 't' },
  ]
  auth.state.activeUserId = '@ana:hs.example'
  const chat = useChatStore()
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: Blank },
      { path: '/settings', name: 'settings', component: Blank },
      { path: '/login', name: 'login', component: Blank },
    ],
  })
  const wrapper = mount(UserMenu, { global: { plugins: [router] }, attachTo: document.body })
  return { chat, wrapper }
}

describe('UserMenu', () => {
  let chat: ReturnType<typeof useChatStore>
  let wrapper: ReturnType<typeof mount>
  const button = () => wrapper.get('.me__button')
  const menuOpen = () => wrapper.find('.me__menu').exists()

  beforeEach(() => {
    ;({ chat, wrapper } = setUp())
    return () => wrapper.unmount()
  })

  it('saves the trimmed status through the store, refreshes and closes', async () => {
    const save = vi.spyOn(chat, 'setMyStatus').mockRejectedValue(new Error('offline'))
    const refresh = vi.spyOn(chat, 'refreshMyProfile').mockImplementation(() => {})
    chat.myStatus = 'old'
    await button().trigger('click')
    const field = wrapper.get<HTMLInputElement>('#user-status')
    expect(field.element.value).toBe('old')

    await field.setValue('  🎧 Focusing  ')
    await field.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(save).toHaveBeenCalledWith('🎧 Focusing')
    // A refused save still refreshes and still closes.
    expect(refresh).toHaveBeenCalled()
    expect(menuOpen()).toBe(false)
  })

  it('clears the status and stays open', async () => {
    const save = vi.spyOn(chat, 'setMyStatus').mockResolvedValue()
    vi.spyOn(chat, 'refreshMyProfile').mockImplementation(() => {})
    chat.myStatus = 'Out sick'
    await button().trigger('click')
    await wrapper.get('button.status__clear').trigger('click')
    await flushPromises()
    expect(save).toHaveBeenCalledWith('')
    expect(menuOpen()).toBe(true)
  })

  it('closes on Escape and on a click outside', async () => {
    await button().trigger('click')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(menuOpen()).toBe(false)

    await button().trigger('click')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await flushPromises()
    expect(menuOpen()).toBe(false)
  })

  it.each([
    ['', 'online', 'Active'],
    ['', 'idle', 'Away'],
    ['', 'unknown', 'Set a status'],
    ['🌴 On vacation', 'online', '🌴 On vacation'],
  ])('with status %j and presence %s reads %s', async (status, presence, text) => {
    chat.myStatus = status
    chat.presenceEnabled = true
    chat.presence = { '@ana:hs.example': presence }
    await flushPromises()
    expect(wrapper.get('.me__line').text()).toBe(text)
  })
})
