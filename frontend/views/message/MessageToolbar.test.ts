import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import MessageToolbar from './MessageToolbar.vue'
import type { MessageDto } from './messageTypes'
import { chatMessage, joinLine, lockedMessage, photo } from './testMessages'

type Props = { message: MessageDto; inThread?: boolean; canPin?: boolean; pinned?: boolean }

function toolbar({ message, inThread = false, canPin = false, pinned = false }: Props) {
  return mount(MessageToolbar, { props: { message, inThread, canPin, pinned } })
}

const labels = (w: ReturnType<typeof toolbar>) =>
  w.findAll('button').map((b) => b.attributes('aria-label'))

describe('MessageToolbar', () => {
  let chat: ReturnType<typeof useChatStore>

  beforeEach(() => {
    setActivePinia(createPinia())
    chat = useChatStore()
  })

  it.each<[string, Props, string[]]>([
    ["someone else's message", { message: chatMessage() }, ['React', 'Reply']],
    [
      'own text',
      { message: chatMessage({ isMe: true }) },
      ['React', 'Reply', 'Edit message', 'Delete message'],
    ],
    [
      'own photo: no edit',
      { message: chatMessage({ isMe: true, attachment: photo }) },
      ['React', 'Reply', 'Delete message'],
    ],
    ['in a thread: no reply', { message: chatMessage(), inThread: true }, ['React']],
    ['may pin', { message: chatMessage(), canPin: true }, ['React', 'Reply', 'Pin to room']],
    ['pinned', { message: chatMessage(), canPin: true, pinned: true }, ['React', 'Reply', 'Unpin']],
    [
      'own locked message: only reply and delete',
      { message: lockedMessage(true) },
      ['Reply', 'Delete message'],
    ],
    ['join line: nothing to pin or reply to', { message: joinLine(), canPin: true }, []],
  ])('%s', (_, props, expected) => {
    const w = toolbar(props)
    expect(labels(w)).toEqual(expected)
    // Icon-only buttons name themselves for the pointer too.
    for (const b of w.findAll('button'))
      expect(b.attributes('title')).toBe(b.attributes('aria-label'))
  })

  it('marks the pin button of a pinned message', () => {
    const w = toolbar({ message: chatMessage(), canPin: true, pinned: true })
    expect(w.get('[aria-label="Unpin"]').classes()).toContain('msg-tools__btn--on')
    const unpinned = toolbar({ message: chatMessage(), canPin: true })
    expect(unpinned.get('[aria-label="Pin to room"]').classes()).not.toContain('msg-tools__btn--on')
  })

  it('replies to the message through the store', async () => {
    const reply = vi.spyOn(chat, 'setReplyTo').mockImplementation(() => {})
    const message = chatMessage()
    await toolbar({ message }).get('[aria-label="Reply"]').trigger('click')
    expect(reply).toHaveBeenCalledWith(message)
  })

  it.each([
    [false, 'Pin to room', 'pinMessage'],
    [true, 'Unpin', 'unpinMessage'],
  ] as const)('pinned %s: %s calls %s', async (pinned, label, action) => {
    const pin = vi.spyOn(chat, 'pinMessage').mockResolvedValue()
    const unpin = vi.spyOn(chat, 'unpinMessage').mockResolvedValue()
    const w = toolbar({ message: chatMessage({ id: '$p' }), canPin: true, pinned })
    await w.get(`[aria-label="${label}"]`).trigger('click')
    const [called, other] = action === 'pinMessage' ? [pin, unpin] : [unpin, pin]
    expect(called).toHaveBeenCalledWith('$p')
    expect(other).not.toHaveBeenCalled()
  })

  it('says so when the server refuses a pin', async () => {
    vi.spyOn(chat, 'pinMessage').mockRejectedValue(new Error('forbidden'))
    const alert = vi.spyOn(useUiStore(), 'showAlert').mockResolvedValue()
    await toolbar({ message: chatMessage(), canPin: true })
      .get('[aria-label="Pin to room"]')
      .trigger('click')
    await flushPromises()
    expect(alert).toHaveBeenCalledWith("Couldn't pin the message. Please try again.")
  })

  it('hands the row the react button, and asks it to edit or delete', async () => {
    const w = toolbar({ message: chatMessage({ isMe: true }) })
    const react = w.get('[aria-label="React"]')
    await react.trigger('click')
    await w.get('[aria-label="Edit message"]').trigger('click')
    await w.get('[aria-label="Delete message"]').trigger('click')
    expect(w.emitted('react')).toEqual([[react.element]])
    expect(w.emitted('edit')).toHaveLength(1)
    expect(w.emitted('delete')).toHaveLength(1)
  })
})
