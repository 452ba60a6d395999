import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useUiStore } from '@/app/uiStore'
import InlineEditor from './InlineEditor.vue'

describe('InlineEditor', () => {
  let wrapper: VueWrapper
  const field = () => wrapper.get<HTMLTextAreaElement>('textarea')

  beforeEach(async () => {
    setActivePinia(createPinia())
    wrapper = mount(InlineEditor, { props: { initial: 'first draft' }, attachTo: document.body })
    await flushPromises()
  })
  afterEach(() => wrapper.unmount())

  it('opens focused with the cursor after the text', () => {
    const el = field().element
    expect(document.activeElement).toBe(el)
    expect(el.value).toBe('first draft')
    expect([el.selectionStart, el.selectionEnd]).toEqual([11, 11])
  })

  it.each([
    ['  better text \n', [['better text']], undefined],
    ['   \n ', undefined, [[]]],
  ])('Enter with %j saves %j, cancels %j', async (text, saved, cancelled) => {
    await field().setValue(text)
    await field().trigger('keydown', { key: 'Enter' })
    expect(wrapper.emitted('save')).toEqual(saved)
    expect(wrapper.emitted('cancel')).toEqual(cancelled)
  })

  it.each(['shiftKey', 'ctrlKey', 'altKey', 'metaKey', 'isComposing'])(
    'Enter with %s does not save',
    async (modifier) => {
      await field().trigger('keydown', { key: 'Enter', [modifier]: true })
      expect(wrapper.emitted('save')).toBeUndefined()
      expect(wrapper.emitted('cancel')).toBeUndefined()
    },
  )

  it('cancels on Escape without letting it reach the page', async () => {
    const pageEscape = vi.fn()
    document.body.addEventListener('keydown', pageEscape)
    await field().trigger('keydown', { key: 'Escape' })
    document.body.removeEventListener('keydown', pageEscape)
    expect(wrapper.emitted('cancel')).toHaveLength(1)
    expect(pageEscape).not.toHaveBeenCalled()
  })

  it("is first on the app's Escape stack while open", () => {
    expect(useUiStore().closeTopOverlay()).toBe(true)
    expect(wrapper.emitted('cancel')).toHaveLength(1)
  })

  it('saves and cancels with its buttons', async () => {
    await field().setValue('new words')
    const [cancel, save] = wrapper.findAll('button')
    expect([cancel!.text(), save!.text()]).toEqual(['Cancel', 'Save'])
    await save!.trigger('click')
    await cancel!.trigger('click')
    expect(wrapper.emitted('save')).toEqual([['new words']])
    expect(wrapper.emitted('cancel')).toHaveLength(1)
  })

  it('grows with its text up to half the window', async () => {
    const tall = vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(2000)
    await field().setValue('many\nlines')
    expect(field().element.style.height).toBe(`${window.innerHeight / 2}px`)
    tall.mockReturnValue(90)
    await field().setValue('few')
    expect(field().element.style.height).toBe('90px')
    tall.mockRestore()
  })
})
