import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { accountBadges } from '@/accounts/accountPoller'
import { useAuthStore } from '@/accounts/authStore'
import { useChatStore } from '@/client/chat'
import AccountSwitcher from './AccountSwitcher.vue'

const Blank = { template: '<div />' }
const ANA = '@ana:hs.example'
const BEN = '@ben:other.example'

describe('AccountSwitcher', () => {
  let router: Router
  let auth: ReturnType<typeof useAuthStore>

  beforeEach(() => {
    setActivePinia(createPinia())
    auth = useAuthStore()
    auth.state.sessions = [
      { homeserver: 'https://hs.example', userId: ANA, accessToken: 'a' },
      { homeserver: 'https://other.example', userId: BEN, accessToken: 'b' },
    ]
    auth.state.activeUserId = ANA
    router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', name: 'home', component: Blank },
        { path: '/login', name: 'login', component: Blank },
      ],
    })
  })
  afterEach(() => {
    for (const id of Object.keys(accountBadges)) delete accountBadges[id]
  })

  const rowOf = (w: ReturnType<typeof mount>, userId: string) => w.get(`[title="${userId}"]`)

  it('switches to another account, dropping its poll badge', async () => {
    accountBadges[BEN] = { total: 3, mentions: 1 }
    const reset = vi.spyOn(useChatStore(), 'reset').mockImplementation(() => {})
    const wrapper = mount(AccountSwitcher, { global: { plugins: [router] } })
    expect(rowOf(wrapper, BEN).get('.count-badge--mention').text()).toBe('3')
    expect(rowOf(wrapper, ANA).find('.accounts__check').exists()).toBe(true)

    await rowOf(wrapper, ANA).trigger('click')
    expect(wrapper.emitted('switched')).toBeUndefined()

    await rowOf(wrapper, BEN).trigger('click')
    expect(reset).toHaveBeenCalled()
    expect(auth.session?.userId).toBe(BEN)
    expect(accountBadges[BEN]).toBeUndefined()
    expect(wrapper.emitted('switched')).toHaveLength(1)
  })

  it('sends an account whose sign-in died to sign in again, without switching', async () => {
    accountBadges[BEN] = { total: 0, mentions: 0, needsReauth: true }
    const wrapper = mount(AccountSwitcher, { global: { plugins: [router] } })
    expect(rowOf(wrapper, BEN).text()).toContain('sign in')

    await rowOf(wrapper, BEN).trigger('click')
    await flushPromises()
    expect(auth.session?.userId).toBe(ANA)
    expect(router.currentRoute.value.query).toEqual({ add: '1', hs: 'other.example', user: 'ben' })
    expect(wrapper.emitted('switched')).toHaveLength(1)
  })
})
