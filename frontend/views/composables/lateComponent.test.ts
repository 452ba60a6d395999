// A part of a screen that loads apart from it: a load that fails is tried
// again, and only a load that keeps failing shows the notice in its place.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { h } from 'vue'
import { lateComponent } from './lateComponent'

const Part = { render: () => h('p', 'the part') }
// What import() resolves to: a module namespace, which Vue unwraps.
const partModule = { default: Part, [Symbol.toStringTag]: 'Module' }

async function settle(): Promise<void> {
  for (let i = 0; i < 6; i++) {
    await flushPromises()
    await vi.runAllTimersAsync()
  }
}

afterEach(() => vi.useRealTimers())

describe('a late part of a screen', () => {
  it.each([
    ['loads after two failures', 2, 'the part'],
    ['says so after failing every time', Infinity, 'didn’t load'],
  ])('%s', async (_name, failures, shown) => {
    vi.useFakeTimers()
    let calls = 0
    const Late = lateComponent(() =>
      ++calls <= failures ? Promise.reject(new Error('gone')) : Promise.resolve(partModule),
    )
    const wrapper = mount({ render: () => h('div', [h(Late)]) })
    await settle()
    expect(wrapper.text()).toContain(shown)
    expect(calls).toBe(Math.min(failures + 1, 4))
  })
})
