import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import DeleteConfirm from './DeleteConfirm.vue'

describe('DeleteConfirm', () => {
  let w: VueWrapper
  beforeEach(() => {
    setActivePinia(createPinia())
    w = mount(DeleteConfirm, { attachTo: document.body })
  })
  afterEach(() => w.unmount())

  it('asks, then confirms or cancels', async () => {
    expect(w.get('h2').text()).toBe('Delete message?')
    expect(w.text()).toContain('This permanently removes it.')
    const [cancel, remove] = w.findAll('button')
    expect([cancel!.text(), remove!.text()]).toEqual(['Cancel', 'Delete'])
    await remove!.trigger('click')
    expect(w.emitted('confirm')).toHaveLength(1)
    await cancel!.trigger('click')
    await w.get('.modal').trigger('mousedown')
    expect(w.emitted('close')).toHaveLength(2)
    expect(w.emitted('confirm')).toHaveLength(1)
  })
})
