import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ThreadSummary from './ThreadSummary.vue'

describe('ThreadSummary', () => {
  it.each([
    [1, '💬 1 reply'],
    [2, '💬 2 replies'],
    [0, '💬 0 replies'],
  ])('%i reads %s and cannot be pressed', (count, text) => {
    const w = mount(ThreadSummary, { props: { count } })
    expect(w.text()).toBe(text)
    expect(w.find('button, [role="button"], [tabindex]').exists()).toBe(false)
  })
})
