import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ReplyQuote from './ReplyQuote.vue'

const quote = (senderName: string, body: string, showFullIds = false) =>
  mount(ReplyQuote, { props: { replyTo: { senderName, body }, showFullIds } })

describe('ReplyQuote', () => {
  it.each([
    [false, 'Ana'],
    [true, 'Ana (@ana:hs)'],
  ])('with full ids %s names the sender %s', (full, name) => {
    expect(quote('Ana (@ana:hs)', 'hi', full).get('.reply-quote__name').text()).toBe(name)
  })

  it('quotes a huge body as one short line of text', () => {
    const body = `<i>${'word '.repeat(100_000)}</i>`
    const w = quote('Ana', body)
    const shown = w.get('.reply-quote__body').text()
    expect(shown).toHaveLength(201)
    expect(shown.startsWith('<i>word')).toBe(true)
    expect(w.find('i').exists()).toBe(false)
    expect(w.get('[aria-hidden="true"]').text()).toBe('↩')
  })
})
