import { beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useChatStore } from '@/client/chat'
import { room, space } from '@/client/chat/testFixtures'
import BranchySidebar from './BranchySidebar.vue'

const names = (w: ReturnType<typeof mount>) => w.findAll('.row .branch-name').map((n) => n.text())

describe('BranchySidebar', () => {
  let chat: ReturnType<typeof useChatStore>
  beforeEach(() => {
    setActivePinia(createPinia())
    chat = useChatStore()
  })

  const mountIt = () => mount(BranchySidebar)

  it('lists ten branches and offers all twelve, and back', async () => {
    const ids = Array.from({ length: 12 }, (_, i) => `s${String(i).padStart(2, '0')}`)
    chat.spaces = ids.map((id) => space(id, []))
    const wrapper = mountIt()
    expect(names(wrapper)).toEqual(ids.slice(0, 10))

    const toggle = wrapper.get('button.more')
    expect(toggle.text()).toBe('Show all 12 branches')
    await toggle.trigger('click')
    expect(names(wrapper)).toEqual(ids)
    expect(toggle.text()).toBe('Show less')
  })

  it('has no toggle at ten branches, and an empty text at none', async () => {
    chat.spaces = Array.from({ length: 10 }, (_, i) => space(`s${i}`, []))
    const wrapper = mountIt()
    expect(wrapper.find('button.more').exists()).toBe(false)
    expect(wrapper.text()).not.toContain('No branches yet')
    chat.spaces = []
    await wrapper.vm.$nextTick()
    expect(wrapper.text()).toContain('No branches yet — “+” to grow one.')
  })

  it('ranks an invite over mentions over unread', () => {
    chat.rooms = [room('!m', { mentionHighlight: 2, unread: 2 }), room('!u', { unread: 1 })]
    chat.spaces = [
      space('a-quiet', []),
      space('b-unread', ['!u']),
      space('c-mentions', ['!m']),
      { ...space('d-invite', []), pendingInvite: true },
    ]
    const wrapper = mountIt()
    expect(names(wrapper)).toEqual(['d-invite', 'c-mentions', 'b-unread', 'a-quiet'])
    expect(wrapper.findAll('.row')[1]!.find('.count-badge--mention').text()).toBe('2')
  })

  it('shows the space card with its switcher once a branch is selected', async () => {
    chat.rooms = [room('!a'), room('!b')]
    chat.spaces = [{ ...space('eng', ['!a', '!b']), memberCount: 1 }, space('ops', [])]
    chat.activeSpaceId = 'eng'
    const wrapper = mountIt()
    expect(wrapper.text()).toContain('2 conversations · 1 member')
    await wrapper.get('[title="Switch branch"]').trigger('click')
    const items = wrapper.findAll('[role="menuitem"]')
    expect(items[0]!.text()).toBe('All branches')
    // The branch already open is not offered again.
    expect(items.slice(1).map((b) => b.get('.branch-name').text())).toEqual(['ops'])
    await wrapper.findAll('[role="menuitem"]')[1]!.trigger('click')
    expect(chat.activeSpaceId).toBe('ops')
  })
})
