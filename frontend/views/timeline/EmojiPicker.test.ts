import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import EmojiPicker from './EmojiPicker.vue'
import { FREQUENT_KEY } from './emojiFrequent'

describe('EmojiPicker', () => {
  let wrapper: VueWrapper | null = null
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  const open = () => {
    wrapper = mount(EmojiPicker, { attachTo: document.body })
    return wrapper
  }
  const cells = (w: VueWrapper) => w.findAll('.emoji-grid button').map((b) => b.text())
  const tab = (w: VueWrapper, title: string) => w.get(`[role="tab"][title="${title}"]`)

  it('opens on the search field with the default frequent set', () => {
    const w = open()
    expect(document.activeElement).toBe(w.get('input[placeholder="Search emoji"]').element)
    expect(tab(w, 'Frequently used').attributes('aria-selected')).toBe('true')
    expect(cells(w)).toEqual(['👍', '❤️', '😂', '🎉', '😮', '😢', '🙏', '🔥'])
    expect(w.get('.emoji-grid button').attributes('title')).toBe('thumbs up like yes approve +1')
  })

  it('shows the stored recent emoji first, and moves a chosen one to the front', async () => {
    localStorage.setItem(FREQUENT_KEY, JSON.stringify(['🔥', '🐶']))
    const w = open()
    expect(cells(w)).toEqual(['🔥', '🐶'])

    await w.findAll('.emoji-grid button').at(1)?.trigger('click')
    expect(w.emitted('select')).toEqual([['🐶']])
    expect(cells(w)).toEqual(['🐶', '🔥'])
    expect(JSON.parse(localStorage.getItem(FREQUENT_KEY) ?? '[]')).toEqual(['🐶', '🔥'])
  })

  it('searches every category and says how many it found', async () => {
    const w = open()
    await w.get('input').setValue('  Puppy')
    expect(w.find('[role="tablist"]').exists()).toBe(false)
    expect(w.text()).toContain('2 results')
    expect(cells(w)).toEqual(['🥺', '🐶'])

    await w.get('input').setValue('rofl')
    expect(w.text()).toContain('1 result')
    expect(w.text()).not.toContain('1 results')

    await w.get('input').setValue('qqqq')
    expect(w.text()).toContain('No emoji found')
    expect(cells(w)).toEqual([])
  })

  it('switches categories by click and by arrow keys', async () => {
    const w = open()
    await tab(w, 'Animals & Nature').trigger('click')
    expect(cells(w)[0]).toBe('🐶')
    expect(cells(w)).toHaveLength(67)

    await tab(w, 'Animals & Nature').trigger('keydown', { key: 'ArrowRight' })
    expect(tab(w, 'Food & Drink').attributes('aria-selected')).toBe('true')
    expect(document.activeElement).toBe(tab(w, 'Food & Drink').element)
    expect(cells(w)[0]).toBe('🍏')
    // Only the chosen tab is a Tab stop.
    expect(w.findAll('[role="tab"][tabindex="0"]')).toHaveLength(1)
  })

  it('walks the grid with arrow keys', async () => {
    const w = open()
    await tab(w, 'Smileys & People').trigger('click')
    const cell = (i: number) => w.get(`.emoji-grid button:nth-child(${i + 1})`)
    ;(cell(0).element as HTMLElement).focus()
    await cell(0).trigger('keydown', { key: 'ArrowDown' })
    expect(document.activeElement).toBe(cell(8).element)
    await cell(8).trigger('keydown', { key: 'ArrowRight' })
    expect(document.activeElement).toBe(cell(9).element)
    await cell(9).trigger('keydown', { key: 'ArrowUp' })
    expect(document.activeElement).toBe(cell(1).element)
  })

  it('keeps its clicks to itself', async () => {
    const w = open()
    let outside = 0
    const count = () => outside++
    document.body.addEventListener('click', count)
    await w.get('[role="tab"]').trigger('click')
    await w.get('.emoji-grid button').trigger('click')
    document.body.removeEventListener('click', count)
    expect(outside).toBe(0)
    expect(w.emitted('select')).toHaveLength(1)
  })
})
