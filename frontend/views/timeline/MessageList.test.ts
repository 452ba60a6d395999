import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { MessageDto } from '@/client/chatClient'
import { useChatStore } from '@/client/chat'
import { room } from '@/client/chat/testFixtures'
import { chatMessage, joinLine, lockedMessage } from '@/views/message/testMessages'
import MessageList from './MessageList.vue'
import { WINDOW_MESSAGES } from './messageWindow'

const ROOM = '!r:hs.example'
const now = Date.now()
let n = 0
const msg = (over: Record<string, unknown> = {}) =>
  chatMessage({ id: `$m${++n}`, ts: now - 60_000, ...over } as never)

describe('MessageList', () => {
  let chat: ReturnType<typeof useChatStore>
  let wrapper: VueWrapper | null = null

  beforeEach(() => {
    setActivePinia(createPinia())
    chat = useChatStore()
    chat.rooms = [room(ROOM, { name: 'general', memberCount: 3 })]
    chat.activeRoomId = ROOM
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
  })

  async function show(messages: unknown[]) {
    wrapper = mount(MessageList, {
      props: { messages: messages as MessageDto[] },
      attachTo: document.body,
    })
    await flushPromises()
    return wrapper
  }

  it('greets in a conversation with nothing but system lines, and not once someone writes', async () => {
    const quiet = await show([joinLine()])
    expect(quiet.text()).toContain('This is the beginning of #general')
    quiet.unmount()
    const busy = await show([joinLine(), msg()])
    expect(busy.text()).not.toContain('This is the beginning of')
  })

  it('collapses undecryptable messages and marks where the unread ones start', async () => {
    const first = msg({ body: 'first unread' })
    chat.newMarkerId = first.id
    const w = await show([
      { ...lockedMessage(false), id: '$l1' },
      { ...lockedMessage(false), id: '$l2' },
      { ...lockedMessage(false), id: '$l3' },
      first,
    ])
    expect(w.text()).toContain('3 earlier messages are locked')
    expect(w.findAll('[data-mid]')).toHaveLength(1)
    const marker = w.get('[role="separator"]')
    expect(marker.attributes('aria-label')).toBe('New messages below')
    expect(marker.text()).toBe('NEW')
  })

  it('draws a neutral line for events it cannot show, and the rest of the conversation', async () => {
    const w = await show([
      msg({ body: 'before' }),
      // An unknown kind with no text fallback.
      msg({ body: '' }),
      // Shapes no mapping should let through, caught by the row itself.
      msg({ reactions: null }),
      msg({ attachment: { url: 'https://evil.example/x', name: 42, isImage: 'yes' } }),
      msg({ body: 'after' }),
    ])
    const text = w.text()
    expect(text).toContain('before')
    expect(text).toContain('after')
    expect(text.match(/This message can’t be shown\./g)?.length).toBeGreaterThanOrEqual(2)
    // Nothing on the page loads from the address the event named.
    expect(w.html()).not.toContain('evil.example')
  })

  it('keeps a long history to a bounded number of rows on the page', async () => {
    const history = Array.from({ length: 1000 }, (_, i) =>
      msg({ body: `message ${i}`, ts: now - (1000 - i) * 1000 }),
    )
    const w = await show(history)
    // It opens with the newest few and grows to the full stretch a step per frame.
    const count = () => w.findAll('[data-mid]').length
    expect(count()).toBeLessThan(WINDOW_MESSAGES)
    await vi.waitFor(() => expect(count()).toBe(WINDOW_MESSAGES))
    for (let i = 0; i < 5; i++) await new Promise((r) => requestAnimationFrame(r))
    const rows = w.findAll('[data-mid]')
    expect(rows.length).toBe(WINDOW_MESSAGES)
    // The newest messages are the ones shown.
    expect(rows[rows.length - 1]!.text()).toContain('message 999')
  })

  it('keeps an edit too large for one message open with the reason, and saves one that fits', async () => {
    const mine = msg({ body: 'short', isMe: true })
    const edit = vi.spyOn(chat, 'editMessage').mockResolvedValue()
    const over = vi.spyOn(chat, 'messageOverLimit').mockResolvedValue(70_000)
    const w = await show([mine])
    await w.get('[data-mid]').trigger('focusin')
    await w.get('button[aria-label="Edit message"]').trigger('click')
    const field = w.get('textarea[aria-label="Edit message"]')
    await field.setValue('x'.repeat(70_000))
    await w
      .findAll('button')
      .find((b) => b.text() === 'Save')!
      .trigger('click')
    await flushPromises()
    expect(w.get('[role="alert"]').text()).toBe(
      'This edit is too long to save — about 69 KB; the limit is 64 KB. Shorten it, then save.',
    )
    expect(w.find('textarea').exists()).toBe(true)
    expect(edit).not.toHaveBeenCalled()

    over.mockResolvedValue(null)
    await w.get('textarea').setValue('a fitting edit')
    await w
      .findAll('button')
      .find((b) => b.text() === 'Save')!
      .trigger('click')
    await flushPromises()
    expect(edit).toHaveBeenCalledWith(mine.id, 'a fitting edit')
    expect(w.find('textarea').exists()).toBe(false)
  })

  it('opens the message sheet on a long press on a phone, and its entries act', async () => {
    const phone = (query: string) =>
      ({ matches: true, media: query, addEventListener() {}, removeEventListener() {} }) as never
    vi.stubGlobal('matchMedia', phone)
    const reply = vi.spyOn(chat, 'setReplyTo').mockImplementation(() => undefined)
    const target = msg({ body: 'hold me' })
    const w = await show([target])
    const row = w.get('[data-mid]')
    await row.trigger('touchstart', { touches: [{ clientX: 10, clientY: 10 }] })
    await new Promise((r) => setTimeout(r, 500))
    await flushPromises()
    const sheet = w.get('[role="dialog"][aria-label="Message actions"]')
    await sheet
      .findAll('button')
      .find((b) => b.text() === 'Reply')!
      .trigger('click')
    expect(reply).toHaveBeenCalledWith(expect.objectContaining({ id: target.id }))
    expect(w.find('[aria-label="Message actions"][role="dialog"]').exists()).toBe(false)
  })
})
