import type { Editor } from '@tiptap/core'
import { EditorContent } from '@tiptap/vue-3'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import { UploadFailedError, type MemberDto } from '@/client/chatClient'
import EmojiPicker from '@/views/timeline/EmojiPicker.vue'
import Composer from './Composer.vue'

// The editor measures the caret and scrolls it into view; jsdom has no layout.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList
Range.prototype.getClientRects = noRects
Range.prototype.getBoundingClientRect = () => new DOMRect()
document.elementFromPoint = () => null
// Nor a selection unless something put one there; inserting a mention collapses it.
const collapseToEnd = Selection.prototype.collapseToEnd
Selection.prototype.collapseToEnd = function (this: Selection) {
  if (this.rangeCount > 0) collapseToEnd.call(this)
}

const member = (userId: string, displayName: string) =>
  ({ userId, displayName, powerLevel: 0, role: 'member' }) as MemberDto

function setUp(props: Record<string, unknown> = { enableDrafts: true }) {
  setActivePinia(createPinia())
  const chat = useChatStore()
  const ui = useUiStore()
  chat.activeRoomId = '!a:hs.example'
  chat.myProfile = { userId: '@me:hs.example', displayName: 'Me' }
  chat.activeMembers = [
    member('@me:hs.example', 'Ana Me'),
    member('@ana:hs.example', 'Ana'),
    member('@anabel:hs.example', 'Anabel'),
  ]
  const sendTyping = vi.spyOn(chat, 'sendTyping').mockResolvedValue()
  const sendFile = vi.spyOn(chat, 'sendFile').mockResolvedValue()
  const overLimit = vi.spyOn(chat, 'messageOverLimit').mockResolvedValue(null)
  const uploadLimit = vi.spyOn(chat, 'uploadLimit').mockResolvedValue(null)
  const wrapper = mount(Composer, { props, attachTo: document.body })
  return { chat, ui, wrapper, sendTyping, sendFile, overLimit, uploadLimit }
}

describe('Composer', () => {
  let ctx: ReturnType<typeof setUp>
  let wrapper: VueWrapper
  const editor = () => wrapper.getComponent(EditorContent).props('editor') as Editor

  /** Types as a keyboard would, so input rules and suggestions see each character. */
  function type(text: string): void {
    const view = editor().view
    for (const ch of text) {
      const { from, to } = view.state.selection
      const insert = () => view.state.tr.insertText(ch, from, to)
      if (!view.someProp('handleTextInput', (f) => f(view, from, to, ch, insert)))
        view.dispatch(insert())
    }
  }
  function press(key: string, init: KeyboardEventInit = {}): void {
    editor().view.dom.dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }),
    )
  }
  function paste(file: File): void {
    const event = new Event('paste', { bubbles: true, cancelable: true })
    Object.defineProperty(event, 'clipboardData', {
      value: { files: [file], types: ['Files'], getData: () => '' },
    })
    editor().view.dom.dispatchEvent(event)
  }
  const sent = () => (wrapper.emitted('send') ?? []).map(([text]) => text)
  const list = () => document.querySelector('.suggest')

  beforeEach(async () => {
    ctx = setUp()
    wrapper = ctx.wrapper
    await flushPromises()
  })
  afterEach(() => {
    wrapper.unmount()
    vi.useRealTimers()
  })

  it('sends the text on Enter and clears; Shift+Enter breaks the line instead', async () => {
    type('hello')
    press('Enter', { shiftKey: true })
    type('world')
    expect(sent()).toEqual([])
    press('Enter')
    await flushPromises()
    expect(sent()).toEqual(['hello\nworld'])
    expect(editor().isEmpty).toBe(true)
    // An empty composer sends nothing.
    press('Enter')
    await flushPromises()
    expect(sent()).toHaveLength(1)
  })

  it('turns the marks and input rules into the sent text', async () => {
    editor().chain().toggleBold().run()
    type('big')
    editor().chain().toggleBold().run()
    type(' and ```x = 1```')
    press('Enter')
    await flushPromises()
    expect(sent()).toEqual(['**big** and `x = 1`'])
    type('```')
    expect(editor().isActive('codeBlock')).toBe(true)
  })

  it('inserts the highlighted member on Enter without sending, then sends the user id', async () => {
    type('hi @AN')
    await flushPromises()
    const options = () => [...document.querySelectorAll('.suggest [role="option"] .ellipsis')]
    expect(options().map((o) => o.textContent?.trim())).toEqual(['Ana', 'Anabel'])
    // The highlight wraps both ways.
    press('ArrowDown')
    press('ArrowDown')
    press('ArrowUp')
    await flushPromises()
    expect(document.querySelector('[aria-selected="true"]')?.textContent).toContain('Anabel')
    press('Enter')
    await flushPromises()
    expect(sent()).toEqual([])
    expect(list()).toBeNull()
    type('!')
    press('Enter')
    await flushPromises()
    expect(sent()).toEqual(['hi @anabel:hs.example !'])
  })

  it('saves the draft after a pause and brings it back with its formatting', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    editor().chain().toggleItalic().run()
    type('later')
    vi.advanceTimersByTime(399)
    expect(ctx.chat.getDraft('!a:hs.example')).toBeNull()
    vi.advanceTimersByTime(1)
    expect(ctx.chat.getDraft('!a:hs.example')).toContain('italic')

    type('!')
    ctx.chat.activeRoomId = '!b:hs.example'
    await flushPromises()
    // The change just before the switch is saved at once, not lost with the timer.
    expect(editor().isEmpty).toBe(true)
    ctx.chat.activeRoomId = '!a:hs.example'
    await flushPromises()
    press('Enter')
    await flushPromises()
    expect(sent()).toEqual(['*later!*'])
    expect(ctx.chat.getDraft('!a:hs.example')).toBeNull()
    vi.advanceTimersByTime(1000)
    expect(ctx.chat.getDraft('!a:hs.example')).toBeNull()
  })

  it('keeps the draft when the composer goes away and loads it in the next one', async () => {
    type('unsent')
    wrapper.unmount()
    expect(ctx.chat.getDraft('!a:hs.example')).toContain('unsent')
    wrapper = mount(Composer, { props: { enableDrafts: true }, attachTo: document.body })
    await flushPromises()
    expect(editor().getText()).toBe('unsent')
  })

  it('sends a pasted picture with the typed text as its caption', async () => {
    URL.createObjectURL = vi.fn(() => 'blob:preview')
    URL.revokeObjectURL = vi.fn()
    const shot = new File(['png'], 'shot.png', { type: 'image/png' })
    type('look')
    paste(shot)
    await flushPromises()
    expect(wrapper.get('.pending img').attributes('src')).toBe('blob:preview')
    expect(wrapper.get('.pending').text()).toContain('shot.png')
    expect(editor().getText()).toBe('look')
    press('Enter')
    await flushPromises()
    expect(ctx.sendFile).toHaveBeenCalledWith(shot, 'look')
    expect(sent()).toEqual([])
    expect(wrapper.find('.pending').exists()).toBe(false)
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview')
    expect(ctx.sendTyping).toHaveBeenLastCalledWith(false)
  })

  it('keeps a message too long to send, says so, and can send it as a text file instead', async () => {
    ctx.overLimit.mockResolvedValue(70_000)
    type('a very long story')
    press('Enter')
    await flushPromises()
    expect(sent()).toEqual([])
    expect(editor().getText()).toBe('a very long story')
    const notice = wrapper.get('[role="alert"]')
    expect(notice.text()).toContain(
      'This message is too long to send — about 69 KB; the limit is 64 KB. Split it or send it as a file.',
    )
    // Editing takes the notice away; sending again brings it back.
    type('!')
    await flushPromises()
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
    press('Enter')
    await flushPromises()
    await wrapper.get('[role="alert"] button').trigger('click')
    await flushPromises()
    const [file, caption] = ctx.sendFile.mock.calls[0] ?? []
    expect([file?.name, file?.type, caption]).toEqual(['message.txt', 'text/plain', undefined])
    expect(await file?.text()).toBe('a very long story!')
    expect(editor().isEmpty).toBe(true)
  })

  it.each([
    ['over the server’s limit: refused before sending', 'limit'],
    ['whose upload fails: given back after sending', 'upload'],
  ])('keeps a file %s, with its caption and the reason', async (_, how) => {
    URL.createObjectURL = vi.fn(() => 'blob:preview')
    URL.revokeObjectURL = vi.fn()
    const big = new File(['0123456789'], '../../etc/pass\u0007wd\n.png', { type: 'image/png' })
    if (how === 'limit') ctx.uploadLimit.mockResolvedValue(8)
    else ctx.sendFile.mockRejectedValue(new UploadFailedError(new Error('Timeout')))
    paste(big)
    await flushPromises()
    expect(wrapper.get('.pending__name').text()).toBe('passwd.png')
    // Bytes no decoder can read show the file icon, not a broken picture.
    await wrapper.get('.pending img').trigger('error')
    expect(wrapper.find('.pending img').exists()).toBe(false)
    expect(wrapper.find('.pending__thumb--file').exists()).toBe(true)
    type('the caption')
    press('Enter')
    await flushPromises()
    expect(ctx.sendFile).toHaveBeenCalledTimes(how === 'limit' ? 0 : 1)
    expect(wrapper.get('.pending [role="alert"]').text()).toBe(
      how === 'limit'
        ? 'This file is too large to send — 10 B; your server takes files up to 8 B.'
        : 'This file couldn’t be uploaded, so nothing was sent. Try sending it again.',
    )
    expect(editor().getText()).toBe('the caption')
    expect(sent()).toEqual([])
  })

  it('says when the draft is too large for the storage to keep', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    vi.spyOn(ctx.chat, 'setDraft').mockReturnValue(false)
    type('huge')
    vi.advanceTimersByTime(400)
    await flushPromises()
    expect(wrapper.get('[role="alert"]').text()).toBe(
      'This draft is too large to keep if you close the app — send it, or copy it somewhere safe.',
    )
  })

  it('refuses a file of a type that is not allowed, naming it', async () => {
    vi.spyOn(ctx.ui, 'isFileAllowed').mockReturnValue(false)
    const alert = vi.spyOn(ctx.ui, 'showAlert').mockResolvedValue()
    paste(new File(['x'], 'setup.exe'))
    await flushPromises()
    expect(alert).toHaveBeenCalledWith(
      '"setup.exe" — that file type isn\'t allowed. You can change accepted types in Settings.',
    )
    expect(wrapper.find('.pending').exists()).toBe(false)
  })

  it('sends a typing notice at most every three seconds, and again at once after sending', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const calls = () => ctx.sendTyping.mock.calls.map(([typing]) => typing)
    type('ab')
    expect(calls()).toEqual([true])
    vi.advanceTimersByTime(2999)
    type('c')
    expect(calls()).toEqual([true])
    vi.advanceTimersByTime(1)
    type('d')
    expect(calls()).toEqual([true, true])
    press('Enter')
    await flushPromises()
    type('e')
    expect(calls()).toEqual([true, true, false, true])
  })

  it('opens the chooser from +, sends several chosen files at once and skips refused ones', async () => {
    const plus = wrapper.get('.attach__plus')
    expect(plus.attributes('title')).toBe('Attach a file')
    const chooser = wrapper.get<HTMLInputElement>('input[type="file"]')
    const click = vi.spyOn(chooser.element, 'click').mockImplementation(() => {})
    await plus.trigger('click')
    expect(click).toHaveBeenCalled()

    vi.spyOn(ctx.ui, 'isFileAllowed').mockImplementation((f) => !f.name.endsWith('.exe'))
    const alert = vi.spyOn(ctx.ui, 'showAlert').mockResolvedValue()
    const files = [new File(['a'], 'a.txt'), new File(['x'], 'x.exe'), new File(['b'], 'b.pdf')]
    Object.defineProperty(chooser.element, 'files', { value: files, configurable: true })
    await chooser.trigger('change')
    await flushPromises()
    expect(ctx.sendFile.mock.calls.map(([f]) => f.name)).toEqual(['a.txt', 'b.pdf'])
    expect(alert).not.toHaveBeenCalled()
    expect(wrapper.find('.pending').exists()).toBe(false)
  })

  it('offers the games behind + when asked, and a choice starts one', async () => {
    await wrapper.setProps({ games: true })
    const plus = wrapper.get('.attach__plus')
    expect(plus.attributes('title')).toBe('Attach or play')
    await plus.trigger('click')
    const entries = wrapper.findAll('.attach__menu button')
    expect(entries.map((b) => b.text())).toEqual(['📎 Attach a file', '♟️ Chess', '🚢 Battleship'])
    await entries[2]?.trigger('click')
    expect(wrapper.emitted('startGame')).toEqual([['battleship']])
    expect(wrapper.find('.attach__menu').exists()).toBe(false)
  })

  it('inserts a chosen emoji at the cursor and closes the picker', async () => {
    type('ok ')
    await wrapper.get('button[title="Emoji"]').trigger('click')
    wrapper.getComponent(EmojiPicker).vm.$emit('select', '🎉')
    await flushPromises()
    expect(editor().getText()).toBe('ok 🎉')
    expect(wrapper.findComponent(EmojiPicker).exists()).toBe(false)
  })

  it('shows the placeholder it is given, also after a change', async () => {
    const shown = () => wrapper.get('.composer-editor p').attributes('data-placeholder')
    expect(shown()).toBe('Message')
    await wrapper.setProps({ placeholder: 'Message #general' })
    expect(shown()).toBe('Message #general')
  })
})
