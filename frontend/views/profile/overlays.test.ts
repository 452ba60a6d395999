// The pinned-messages dialog and the crop dialog against their stores: what
// a click reaches, what each shows, and what a failed encoding hands back.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { MessageDto, RoomDetailsDto } from '@/client/chatClient'
import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'
import AvatarCropModal from './AvatarCropModal.vue'
import PinnedMessagesModal from './PinnedMessagesModal.vue'

vi.mock('@/client/media', () => ({ loadAuthedMedia: vi.fn(async () => '') }))

let wrapper: VueWrapper | null = null
beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
})

describe('PinnedMessagesModal', () => {
  function open(canPin: boolean, messages: Partial<MessageDto>[]) {
    const chat = useChatStore()
    chat.details = { canPin } as RoomDetailsDto
    chat.pinnedMessages = messages.map(
      (m, i) =>
        ({ id: `$${i}`, sender: '@b:hs', senderName: 'Bea', ts: 0, body: '', ...m }) as MessageDto,
    )
    chat.pinnedPanelOpen = true
    const jump = vi.spyOn(chat, 'jumpToMessage').mockImplementation(() => {})
    const unpin = vi.spyOn(chat, 'unpinMessage').mockResolvedValue()
    wrapper = mount(PinnedMessagesModal, { attachTo: document.body })
    return { chat, jump, unpin }
  }
  const buttons = (title: string) => wrapper!.findAll(`[title="${title}"]`)

  it('jumps from a row, and unpins without jumping where pinning is allowed', async () => {
    const { jump, unpin } = open(true, [{ body: 'First' }, { body: 'Second' }])
    expect(wrapper!.text()).toContain('Bea')
    await buttons('Unpin')[1]!.trigger('click')
    expect(unpin).toHaveBeenCalledWith('$1')
    expect(jump).not.toHaveBeenCalled()
    await buttons('Jump to this message')[0]!.trigger('click')
    expect(jump).toHaveBeenCalledWith('$0')
  })

  it('offers no Unpin where pinning is not allowed, and says when nothing is pinned', async () => {
    const { chat } = open(false, [{ body: 'First' }])
    expect(buttons('Jump to this message')).toHaveLength(1)
    expect(buttons('Unpin')).toHaveLength(0)
    chat.pinnedMessages = []
    await flushPromises()
    expect(wrapper!.text()).toContain('No pinned messages yet.')
  })

  it('closes from ✕ and from the backdrop', async () => {
    const { chat } = open(true, [])
    await wrapper!.get('[aria-label="Close"]').trigger('click')
    expect(chat.pinnedPanelOpen).toBe(false)
    chat.pinnedPanelOpen = true
    await flushPromises()
    await wrapper!.get('.modal').trigger('mousedown')
    expect(chat.pinnedPanelOpen).toBe(false)
  })
})

describe('AvatarCropModal', () => {
  async function framed(name: string) {
    const ui = useUiStore()
    wrapper = mount(AvatarCropModal, { attachTo: document.body })
    const result = ui.cropImage(new File([new Uint8Array([1, 2, 3])], name, { type: 'image/png' }))
    await vi.waitFor(() => expect(wrapper!.find('img').exists()).toBe(true))
    // jsdom decodes no pictures: give the element a size and say it loaded.
    const img = wrapper!.get('img').element as HTMLImageElement
    Object.defineProperty(img, 'naturalWidth', { value: 800 })
    Object.defineProperty(img, 'naturalHeight', { value: 400 })
    await wrapper!.get('img').trigger('load')
    return { ui, result }
  }
  const use = () => wrapper!.findAll('button').find((b) => b.text() === 'Use photo')!

  it('hands back a PNG named after the picture', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) =>
      done(new Blob(['png'], { type: 'image/png' })),
    )
    const { ui, result } = await framed('holiday.jpeg')
    await use().trigger('click')
    const file = (await result)!
    expect(file.fileName).toBe('holiday.png')
    expect(file.blob).toBeInstanceOf(File)
    expect((file.blob as File).name).toBe('holiday.png')
    expect(file.blob.type).toBe('image/png')
    expect(ui.cropState).toBeNull()
  })

  it('cancels when the picture cannot be encoded, and on Cancel', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) => done(null))
    let { ui, result } = await framed('me.png')
    await use().trigger('click')
    expect(await result).toBeNull()
    expect(ui.cropState).toBeNull()

    wrapper!.unmount()
    ;({ ui, result } = await framed('me.png'))
    await wrapper!
      .findAll('button')
      .find((b) => b.text() === 'Cancel')!
      .trigger('click')
    expect(await result).toBeNull()
  })
})
