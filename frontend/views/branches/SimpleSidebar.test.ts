import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import { room, space } from '@/client/chat/testFixtures'
import SimpleSidebar from './SimpleSidebar.vue'

describe('SimpleSidebar', () => {
  let chat: ReturnType<typeof useChatStore>
  beforeEach(() => {
    setActivePinia(createPinia())
    chat = useChatStore()
  })

  const folder = (w: ReturnType<typeof mount>, name: string) =>
    w.findAll('.folder').find((f) => f.get('.branch-name').text() === name)!
  const channelNames = (w: ReturnType<typeof mount>) =>
    w.findAll('.folder .chan__name').map((n) => n.text())

  it('opens one folder at a time without changing what is selected', async () => {
    chat.rooms = [room('!a', { name: 'design' }), room('!b', { name: 'infra', unread: 120 })]
    chat.spaces = [space('eng', ['!b']), space('art', ['!a']), space('empty', [])]
    const select = vi.spyOn(chat, 'setActiveSpace')
    const wrapper = mount(SimpleSidebar)

    await folder(wrapper, 'eng').get('.folder__row').trigger('click')
    expect(channelNames(wrapper)).toEqual(['infra'])
    // Counts inside a folder are shown in full.
    expect(wrapper.get('.chan .count-badge').text()).toBe('120')

    await folder(wrapper, 'art').get('.folder__row').trigger('click')
    expect(channelNames(wrapper)).toEqual(['design'])

    await folder(wrapper, 'art').get('.folder__row').trigger('click')
    expect(channelNames(wrapper)).toEqual([])

    await folder(wrapper, 'empty').get('.folder__row').trigger('click')
    expect(wrapper.text()).toContain('No conversations yet.')

    expect(select).not.toHaveBeenCalled()
    expect(chat.activeSpaceId).toBe('home')
  })

  it('offers to organize into branches when there are none', async () => {
    const wrapper = mount(SimpleSidebar)
    expect(wrapper.find('[title="Create a branch"]').exists()).toBe(false)
    await wrapper.get('button.simple__organize').trigger('click')
    expect(useUiStore().createKind).toBe('branch')
  })
})
