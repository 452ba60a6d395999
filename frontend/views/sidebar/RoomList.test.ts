// The room list over a real chat store whose lists are set by hand; the
// store's actions are spied so no homeserver is needed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useUiStore } from '@/app/uiStore'
import { useCallStore } from '@/calls/store'
import { useChatStore } from '@/client/chat'
import { deferred, room, space } from '@/client/chat/testFixtures'
import type { SpaceChildDto } from '@/client/core'
import RoomList from './RoomList.vue'

let wrapper: VueWrapper | undefined

function setup(simpleChannels = false) {
  setActivePinia(createPinia())
  const chat = useChatStore()
  const spies = {
    selectRoom: vi.spyOn(chat, 'selectRoom').mockImplementation(() => undefined),
    setRoomFavourite: vi.spyOn(chat, 'setRoomFavourite').mockResolvedValue(undefined),
    addChannelToSpace: vi.spyOn(chat, 'addChannelToSpace').mockResolvedValue(undefined),
    setActiveSpace: vi.spyOn(chat, 'setActiveSpace').mockImplementation(() => undefined),
  }
  const mountList = () => {
    wrapper = mount(RoomList, { props: { simpleChannels }, attachTo: document.body })
    return wrapper
  }
  return { chat, spies, mountList }
}

const row = (w: VueWrapper, id: string) => w.find(`button[data-room-id="${id}"]`)
const rowIds = (w: VueWrapper) =>
  w.findAll('button[data-room-id]').map((b) => b.attributes('data-room-id'))
// The hover tools exist only while the pointer or the keyboard is on a row.
const showTools = (w: VueWrapper, ...ids: string[]) =>
  Promise.all(ids.map((id) => row(w, id).trigger('focusin')))
const byText = (w: VueWrapper, text: string) => w.findAll('button').filter((b) => b.text() === text)

beforeEach(() => {
  document.documentElement.removeAttribute('data-skin')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
})

describe('room list', () => {
  it('caps plain unread counts but shows mentions in full', async () => {
    const { chat, mountList } = setup()
    chat.rooms = [
      room('!loud', { unread: 120 }),
      room('!named', { unread: 3, mentionHighlight: 120 }),
    ]
    const w = mountList()
    await flushPromises()
    expect(row(w, '!loud').find('.count-badge').text()).toBe('99+')
    const mention = row(w, '!named').find('.count-badge')
    expect(mention.text()).toBe('120')
    expect(mention.classes()).toContain('count-badge--mention')
  })

  it('folds a section to its header and opens it again', async () => {
    const { chat, mountList } = setup()
    chat.rooms = [room('!a'), room('!dm', { isDirect: true })]
    const w = mountList()
    await flushPromises()
    const header = () => w.find('[data-section="convo"] [aria-expanded]')
    expect(rowIds(w)).toEqual(['!a', '!dm'])
    await header().trigger('click')
    expect(header().attributes('aria-expanded')).toBe('false')
    expect(rowIds(w)).toEqual(['!dm'])
    await header().trigger('click')
    expect(rowIds(w)).toEqual(['!a', '!dm'])
  })

  it('walks the rows across sections with the arrow keys', async () => {
    const { chat, mountList } = setup()
    chat.rooms = [room('!fav', { isFavourite: true }), room('!a'), room('!dm', { isDirect: true })]
    const w = mountList()
    await flushPromises()
    const focused = () => document.activeElement?.getAttribute('data-room-id')
    const press = (key: string) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
    ;(row(w, '!fav').element as HTMLElement).focus()
    const visited = ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp'].map((key) => {
      press(key)
      return focused()
    })
    expect(visited).toEqual(['!a', '!dm', '!dm', '!a'])
  })

  it('toggles a favourite without opening the room, and selects on a row click', async () => {
    const { chat, spies, mountList } = setup()
    chat.rooms = [room('!fav', { isFavourite: true }), room('!plain')]
    const w = mountList()
    await flushPromises()
    expect(w.find('[title="Add to favorites"]').exists()).toBe(false)
    await showTools(w, '!fav', '!plain')
    await w.find('[title="Remove from favorites"]').trigger('click')
    await w.find('[title="Add to favorites"]').trigger('click')
    expect(spies.setRoomFavourite.mock.calls).toEqual([
      ['!fav', false],
      ['!plain', true],
    ])
    expect(spies.selectRoom).not.toHaveBeenCalled()
    await row(w, '!plain').trigger('click')
    expect(spies.selectRoom).toHaveBeenCalledWith('!plain')
  })

  it('keeps one move menu open and files the room under the chosen space', async () => {
    const { chat, spies, mountList } = setup()
    chat.spaces = [
      { ...space('!team', []), name: 'Team' },
      { ...space('!o', []), canManage: false },
    ]
    chat.rooms = [room('!a'), room('!b')]
    const w = mountList()
    await flushPromises()
    await showTools(w, '!a', '!b')
    const toggles = w.findAll('[title="Move to a branch"]')
    await toggles[0]!.trigger('click')
    await toggles[1]!.trigger('click')
    const menus = w.findAll('[title="Move to branch"]')
    expect(menus).toHaveLength(1)
    expect(menus[0]!.findAll('[role="menuitem"] .ellipsis').map((m) => m.text())).toEqual(['Team'])
    await menus[0]!.find('[role="menuitem"]').trigger('click')
    expect(spies.addChannelToSpace).toHaveBeenCalledWith('!team', '!b')
    expect(w.find('[title="Move to branch"]').exists()).toBe(false)

    await toggles[0]!.trigger('click')
    useUiStore().closeTopOverlay()
    await flushPromises()
    expect(w.find('[title="Move to branch"]').exists()).toBe(false)

    await toggles[0]!.trigger('click')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await flushPromises()
    expect(w.find('[title="Move to branch"]').exists()).toBe(false)
  })

  it('lists a few DMs inside a space and offers the rest at home', async () => {
    const { chat, spies, mountList } = setup()
    const dms = Array.from({ length: 7 }, (_, i) => room(`!d${i}`, { isDirect: true }))
    chat.rooms = [room('!in'), ...dms]
    chat.spaces = [space('!s', ['!in'])]
    chat.activeSpaceId = '!s'
    const w = mountList()
    await flushPromises()
    expect(rowIds(w)).toEqual(['!in', '!d0', '!d1', '!d2', '!d3', '!d4'])
    await byText(w, 'All DMs (7) ›')[0]!.trigger('click')
    expect(spies.setActiveSpace).toHaveBeenCalledWith('home')
  })

  it('shows the waiting call only where the user is not already in it', async () => {
    const { chat, mountList } = setup()
    chat.rooms = [room('!d1', { isDirect: true }), room('!d2', { isDirect: true })]
    const calls = useCallStore()
    calls.ongoing = new Set(['!d1', '!d2'])
    calls.phase = 'connected'
    calls.roomId = '!d2'
    const w = mountList()
    await flushPromises()
    const waiting = '[title="In a call — waiting for you"]'
    expect(row(w, '!d1').find(waiting).exists()).toBe(true)
    expect(row(w, '!d2').find(waiting).exists()).toBe(false)
  })

  it('joins one discovered channel at a time', async () => {
    const { chat, mountList } = setup()
    const child = (id: string): SpaceChildDto => ({
      id,
      name: id,
      memberCount: 4,
      joined: false,
      isSpace: false,
      suggested: false,
    })
    chat.spaces = [space('!s', [])]
    chat.activeSpaceId = '!s'
    chat.spaceChildren = [child('!c1'), child('!c2')]
    const pending = deferred<string>()
    const join = vi.spyOn(chat, 'joinSpaceChannel').mockReturnValue(pending.promise)
    const w = mountList()
    await flushPromises()
    expect(w.text()).toContain('Discover in this space')
    const button = (id: string) => w.find(`[data-channel-id="${id}"] button`)
    await button('!c1').trigger('click')
    await button('!c2').trigger('click')
    expect(join.mock.calls).toEqual([['!c1']])
    expect(button('!c1').text()).toBe('Joining…')
    expect(button('!c1').attributes('disabled')).toBeDefined()
    pending.resolve('!c1')
    await flushPromises()
    expect(button('!c1').text()).toBe('Join')
    await button('!c2').trigger('click')
    expect(join).toHaveBeenLastCalledWith('!c2')
  })
})
