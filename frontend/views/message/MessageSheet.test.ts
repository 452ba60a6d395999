import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useChatStore } from '@/client/chat'
import MessageSheet from './MessageSheet.vue'
import type { MessageDto } from './messageTypes'
import { chatMessage, joinLine, lockedMessage, photo } from './testMessages'

type Props = { message: MessageDto; inThread?: boolean; canPin?: boolean; pinned?: boolean }

describe('MessageSheet', () => {
  let chat: ReturnType<typeof useChatStore>
  let wrapper: VueWrapper

  function open(
    { message, inThread = false, canPin = false, pinned = false }: Props,
    onClose = () => {},
  ) {
    wrapper = mount(MessageSheet, { props: { message, inThread, canPin, pinned, onClose } })
  }
  const entries = () => wrapper.findAll('.sheet-item').map((b) => b.text())
  // A button by its visible text or, for the emoji row, its label.
  const control = (name: string) =>
    wrapper.findAll('button').find((b) => b.text() === name || b.attributes('aria-label') === name)!

  beforeEach(() => {
    setActivePinia(createPinia())
    chat = useChatStore()
  })
  afterEach(() => wrapper.unmount())

  it.each<[string, Props, string[]]>([
    ["someone else's message", { message: chatMessage() }, ['Reply', 'Copy text', 'Cancel']],
    [
      'own text, may pin',
      { message: chatMessage({ isMe: true }), canPin: true },
      ['Reply', 'Copy text', 'Pin to conversation', 'Edit', 'Delete', 'Cancel'],
    ],
    [
      'own photo, pinned, in a thread',
      {
        message: chatMessage({ isMe: true, attachment: photo }),
        inThread: true,
        canPin: true,
        pinned: true,
      },
      ['Copy text', 'Unpin', 'Delete', 'Cancel'],
    ],
    ['own locked message', { message: lockedMessage(true) }, ['Reply', 'Delete', 'Cancel']],
    ['join line', { message: joinLine(), canPin: true }, ['Cancel']],
  ])('%s offers %j', (_, props, expected) => {
    open(props)
    expect(entries()).toEqual(expected)
  })

  it('offers the quick reactions only for a readable message', () => {
    open({ message: chatMessage() })
    const quick = wrapper.findAll('.msg-sheet__emoji').map((b) => b.attributes('aria-label'))
    expect(quick).toEqual([
      ...['👍', '❤️', '😂', '🎉', '😮', '😢'].map((e) => `React with ${e}`),
      'More emojis',
    ])
    wrapper.unmount()
    open({ message: lockedMessage(false) })
    expect(wrapper.findAll('.msg-sheet__emoji')).toHaveLength(0)
  })

  const message = chatMessage({ id: '$r', isMe: true })

  it.each([
    ['React with 🎉', 'toggleReaction', ['$r', '🎉']],
    ['Reply', 'setReplyTo', [message]],
    ['Pin to conversation', 'pinMessage', ['$r']],
  ] as const)('%s closes the sheet, then calls %s', async (name, action, args) => {
    const order: string[] = []
    const spy = vi.spyOn(chat, action).mockImplementation((async () => {
      order.push(action)
    }) as never)
    open({ message, canPin: true }, () => order.push('close'))
    await control(name).trigger('click')
    await flushPromises()
    expect(order).toEqual(['close', action])
    expect(spy).toHaveBeenCalledWith(...args)
  })

  it('unpins a pinned message', async () => {
    const unpin = vi.spyOn(chat, 'unpinMessage').mockResolvedValue()
    open({ message, canPin: true, pinned: true })
    await control('Unpin').trigger('click')
    expect(unpin).toHaveBeenCalledWith('$r')
  })

  it.each([
    ['More emojis', 'moreEmojis'],
    ['Edit', 'edit'],
    ['Delete', 'delete'],
  ])('%s closes the sheet, then asks the list to %s', async (name, event) => {
    open({ message })
    await control(name).trigger('click')
    const ours = Object.keys(wrapper.emitted()).filter((e) => e !== 'click')
    expect(ours).toEqual(['close', event])
  })

  it('copies the text, and a refused clipboard changes nothing', async () => {
    const writeText = vi.fn().mockRejectedValue(new Error('denied'))
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    open({ message: chatMessage({ body: 'copy me' }) })
    await control('Copy text').trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('copy me')
    expect(wrapper.emitted('close')).toHaveLength(1)
    vi.unstubAllGlobals()
  })

  it('Cancel only closes', async () => {
    const toggle = vi.spyOn(chat, 'toggleReaction')
    open({ message: chatMessage() })
    await control('Cancel').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(toggle).not.toHaveBeenCalled()
  })
})
