import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { loadAuthedMedia } from '@/client/media'
import AuthThumb from './AuthThumb.vue'

vi.mock('@/client/media', () => ({ loadAuthedMedia: vi.fn() }))

describe('AuthThumb', () => {
  it('shows the loaded picture at its size, and nothing when it cannot be had or shown', async () => {
    vi.mocked(loadAuthedMedia).mockResolvedValueOnce('blob:a').mockResolvedValueOnce('')
    const wrapper = mount(AuthThumb, { props: { src: 'https://hs/a', size: 32 } })
    expect(wrapper.find('img').exists()).toBe(false)
    await flushPromises()
    const img = wrapper.get('img')
    expect(img.attributes()).toMatchObject({ src: 'blob:a', width: '32', height: '32', alt: '' })

    await img.trigger('error')
    expect(wrapper.find('img').exists()).toBe(false)

    await wrapper.setProps({ src: 'https://hs/b' })
    await flushPromises()
    expect(loadAuthedMedia).toHaveBeenLastCalledWith('https://hs/b', undefined, undefined)
    expect(wrapper.html()).not.toContain('<img')
  })
})
