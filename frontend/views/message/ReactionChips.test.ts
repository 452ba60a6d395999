import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useChatStore } from '@/client/chat'
import ReactionChips from './ReactionChips.vue'
import { chatMessage } from './testMessages'

describe('ReactionChips', () => {
  let chat: ReturnType<typeof useChatStore>

  beforeEach(() => {
    setActivePinia(createPinia())
    chat = useChatStore()
  })

  const message = chatMessage({
    id: '$m',
    reactions: [
      { key: '👍', count: 2, mine: true },
      { key: '🎉', count: 1, mine: false },
    ],
  })

  it('shows each reaction, pressed when it is mine', () => {
    const chips = mount(ReactionChips, { props: { message } }).findAll('.reactions__chip')
    expect(
      chips.map((c) => [c.text(), c.attributes('aria-pressed'), c.attributes('aria-label')]),
    ).toEqual([
      ['👍2', 'true', '👍 2, remove your reaction'],
      ['🎉1', 'false', '🎉 1, add your reaction'],
      ['+', undefined, 'Add reaction'],
    ])
    expect(chips[0]!.classes()).toContain('reactions__chip--mine')
    expect(chips[1]!.classes()).not.toContain('reactions__chip--mine')
  })

  it('toggles a reaction through the store', async () => {
    const toggle = vi.spyOn(chat, 'toggleReaction').mockResolvedValue()
    await mount(ReactionChips, { props: { message } }).findAll('button')[1]!.trigger('click')
    expect(toggle).toHaveBeenCalledWith('$m', '🎉')
  })

  it('hands the list the add button for its picker', async () => {
    const w = mount(ReactionChips, { props: { message } })
    const add = w.get('[aria-label="Add reaction"]')
    expect(add.attributes('title')).toBe('Add reaction')
    await add.trigger('click')
    expect(w.emitted('pick')).toEqual([[add.element]])
  })

  it('cuts a long key and shows it as text', async () => {
    const key = '<b>not bold</b> and far too long'
    const toggle = vi.spyOn(chat, 'toggleReaction').mockResolvedValue()
    const w = mount(ReactionChips, {
      props: { message: chatMessage({ reactions: [{ key, count: 1, mine: false }] }) },
    })
    expect(w.find('b').exists()).toBe(false)
    expect(w.get('.reactions__key').text()).toBe('<b>not bold</b> …')
    // The full key is still what is toggled.
    await w.get('.reactions__chip').trigger('click')
    expect(toggle).toHaveBeenCalledWith('$m1', key)
  })

  it('renders nothing without reactions', () => {
    expect(
      mount(ReactionChips, { props: { message: chatMessage() } })
        .find('button')
        .exists(),
    ).toBe(false)
  })
})
