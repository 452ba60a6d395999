import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useChatStore } from '@/client/chat'
import { room } from '@/client/chat/testFixtures'
import EmptyGreeting from './EmptyGreeting.vue'

const standing = vi.hoisted(() => ({ canPost: true }))
vi.mock('@/client/chatClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/client/chatClient')>()),
  canPostIn: () => standing.canPost,
}))

describe('EmptyGreeting', () => {
  let chat: ReturnType<typeof useChatStore>

  beforeEach(() => {
    standing.canPost = true
    setActivePinia(createPinia())
    chat = useChatStore()
  })

  function greet(over: Parameters<typeof room>[1]) {
    chat.rooms = [room('!r:hs', over)]
    chat.activeRoomId = '!r:hs'
    return mount(EmptyGreeting)
  }

  it.each([
    [{ name: 'Ben', isDirect: true, memberCount: 2 }, 'Ben', 'Just the two of you so far.'],
    [{ name: 'general', memberCount: 12 }, '#general', '12 members are here.'],
    [{ name: 'general', memberCount: 2 }, '#general', '2 members are here.'],
    [{ name: 'ideas', memberCount: 1 }, '#ideas', 'You’re first in.'],
  ])('for %j names %s and says %s', (over, title, who) => {
    const w = greet(over)
    expect(w.get('h2').text()).toBe(`This is the beginning of ${title}`)
    expect(w.get('.greeting__who').text()).toBe(who)
    expect(w.text()).toContain('Say hello, or pin something worth keeping.')
  })

  it('says hello with a wave', async () => {
    const send = vi.spyOn(chat, 'send').mockResolvedValue()
    await greet({ name: 'general' }).get('button').trigger('click')
    expect(send).toHaveBeenCalledWith('👋')
  })

  it('invites no hello where the reader may not write', () => {
    standing.canPost = false
    const w = greet({ name: 'announcements', memberCount: 40 })
    expect(w.get('.greeting__who').text()).toBe('40 members are here.')
    expect(w.find('button').exists()).toBe(false)
    expect(w.text()).not.toContain('Say hello')
  })

  it('shows nothing without an open room', () => {
    expect(mount(EmptyGreeting).html()).toBe('<!--v-if-->')
  })
})
