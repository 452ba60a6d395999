import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { loadAuthedMedia } from '@/client/media'
import MediaPlayer from './MediaPlayer.vue'

vi.mock('@/client/media', () => ({ loadAuthedMedia: vi.fn() }))

describe('MediaPlayer', () => {
  it.each([
    ['audio', 'blob:song', 'audio'],
    ['video', 'blob:film', 'video'],
    ['audio', '', null],
  ] as const)('plays %s only once asked (%j)', async (kind, local, element) => {
    vi.mocked(loadAuthedMedia).mockReset().mockResolvedValue(local)
    const wrapper = mount(MediaPlayer, {
      props: { kind, url: 'https://hs/m', mimetype: 'audio/ogg', name: 'take 1.ogg' },
    })
    expect(loadAuthedMedia).not.toHaveBeenCalled()
    await wrapper.get('button[aria-label="Play take 1.ogg"]').trigger('click')
    await flushPromises()
    expect(loadAuthedMedia).toHaveBeenCalledWith('https://hs/m', undefined, 'audio/ogg')
    expect(wrapper.find('button').exists()).toBe(element === null)
    if (element) {
      const player = wrapper.get(element)
      expect(player.attributes()).toMatchObject({ src: local, controls: '', autoplay: '' })
      expect(wrapper.text()).not.toContain('Can’t play this file')
    } else {
      expect(wrapper.find('audio, video').exists()).toBe(false)
      expect(wrapper.text()).toContain('Can’t play this file')
    }
  })
})
