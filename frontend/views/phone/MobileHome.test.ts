import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import { room, space } from '@/client/chat/testFixtures'
import type { RoomDto } from '@/client/core'
import MobileHome from './MobileHome.vue'

// A real chat store with its lists set by hand: no client is running, so the
// store's reads answer empty and only what a test sets is shown.
let wrapper: VueWrapper | null = null

function setUp(rooms: RoomDto[], over: Record<string, unknown> = {}) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const chat = useChatStore()
  const ui = useUiStore()
  chat.$patch({ rooms, ...over })
  wrapper = mount(MobileHome, { global: { plugins: [pinia] }, attachTo: document.body })
  return { chat, ui, w: wrapper }
}

const rowOf = (w: VueWrapper, id: string) => w.find(`[data-room-id="${id}"]`)

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('long press on a room', () => {
  beforeEach(() => vi.useFakeTimers())

  it('opens the action sheet when held, and the lifting click does not open the room', async () => {
    const vibrate = vi.fn()
    Object.defineProperty(navigator, 'vibrate', { value: vibrate, configurable: true })
    const { chat, ui, w } = setUp([room('r1', { name: 'Garden' })])
    const row = rowOf(w, 'r1')

    await row.trigger('touchstart')
    vi.advanceTimersByTime(450)
    await row.trigger('touchend')
    await row.trigger('click')

    const sheet = w.find('[role="dialog"]')
    expect(sheet.exists()).toBe(true)
    expect(sheet.text()).toContain('Leave conversation')
    expect(chat.activeRoomId).toBeNull()
    expect(ui.mobilePane).toBe('list')
    expect(vibrate).toHaveBeenCalledWith(8)
  })

  it('a touch lifted early is a plain tap: the room opens and no sheet appears', async () => {
    const { chat, ui, w } = setUp([room('r1')])
    const row = rowOf(w, 'r1')

    await row.trigger('touchstart')
    vi.advanceTimersByTime(449)
    await row.trigger('touchend')
    vi.advanceTimersByTime(100)
    await row.trigger('click')

    expect(w.find('[role="dialog"]').exists()).toBe(false)
    expect(chat.activeRoomId).toBe('r1')
    expect(ui.mobilePane).toBe('conversation')
  })
})

describe('where the count stands', () => {
  const busy = room('r1', { unread: 3, preview: 'see you there', lastTs: Date.now() })
  const lines = (w: VueWrapper) => rowOf(w, 'r1').findAll('.row__line')

  it('with previews on, shares the second line with the preview', () => {
    const { w } = setUp([busy])
    const [first, second] = lines(w)
    expect(second?.text()).toBe('see you there3')
    expect(first?.find('.count-badge').exists()).toBe(false)
  })

  it('with previews off, stands on the first line before the time', async () => {
    const { ui, w } = setUp([busy])
    ui.setShowMessagePreviews(false)
    await nextTick()
    const [first, ...rest] = lines(w)
    expect(rest).toHaveLength(0)
    const parts = first!.findAll('span').map((s) => s.classes())
    const badge = parts.findIndex((c) => c.includes('count-badge'))
    const time = parts.findIndex((c) => c.includes('row__time'))
    expect(badge).toBeGreaterThan(-1)
    expect(badge).toBeLessThan(time)
    expect(first!.text()).not.toContain('see you there')
  })
})

it('hiding the DMs section drops its group, while the DMs chip still lists them', async () => {
  const { w } = setUp(
    [room('c1', { name: 'Plans' }), room('d1', { name: 'Ana', isDirect: true })],
    {
      sidebarPrefs: { order: ['fav', 'convo', 'dm'], hidden: ['dm'], folded: [] },
    },
  )
  expect(w.text()).not.toContain('Direct messages')
  expect(rowOf(w, 'd1').exists()).toBe(false)
  expect(rowOf(w, 'c1').exists()).toBe(true)

  const dmsChip = w.findAll('.chip').find((c) => c.text() === 'DMs')!
  await dmsChip.trigger('click')

  expect(rowOf(w, 'd1').exists()).toBe(true)
  expect(rowOf(w, 'c1').exists()).toBe(false)
})

it('a branch with no conversations and nothing to discover says so', () => {
  const { w } = setUp([room('elsewhere')], {
    spaces: [space('S', [])],
    activeSpaceId: 'S',
  })
  expect(w.find('.mobile-home__empty').text()).toBe('No conversations in this branch yet.')
  expect(w.find('[data-room-id]').exists()).toBe(false)
})
