import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { avatarColour, avatarLetter, presenceDot, roomAvatarSeed } from './avatarTile'
import Avatar from './Avatar.vue'
import { loadAuthedMedia } from '@/client/media/media'

vi.mock('@/client/media/media', () => ({ loadAuthedMedia: vi.fn() }))
const load = vi.mocked(loadAuthedMedia)

afterEach(() => load.mockReset())

describe('letter tile', () => {
  it.each([
    ['alice', 'A'],
    ['@bob:hs.example', 'B'],
    ['#general', 'G'],
    ['##twice', '#'],
    ['émile', 'É'],
    ['😀 party', '😀'],
    ['@', '?'],
    ['', '?'],
    [undefined, '?'],
  ])('shows %j as %j', (name, letter) => {
    expect(avatarLetter(name)).toBe(letter)
  })

  // Worked by hand from h = h × 31 + unit (mod 2^32), index = h mod 8. The
  // last two pass 2^31 on the way, where signed arithmetic would go negative.
  it.each([
    ['', '#e0729a'], // h = 0
    ['A', '#f0a93b'], // 65 → 1
    ['Ab', '#f0a93b'], // 65 × 31 + 98 = 2113 → 1
    ['Zoë', '#4db6ac'], // 90166 → 6
    ['@alice:example.org', '#4db6ac'], // 1983167014 → 6
    ['!room:hs.example', '#e5644e'], // 2820670789 → 5
  ])('colours the seed %j %s', (seed, colour) => {
    expect(avatarColour(seed)).toBe(colour)
  })

  it.each([
    ['online', 36, { colour: '#2bac76', title: 'Online', diameter: 11 }],
    ['idle', 20, { colour: '#d9a23a', title: 'Away', diameter: 8 }],
    ['online', 50, { colour: '#2bac76', title: 'Online', diameter: 15 }],
    ['offline', 36, null],
    ['unknown', 36, null],
    [undefined, 36, null],
  ])('marks presence %j at %i px', (presence, size, dot) => {
    expect(presenceDot(presence, size)).toEqual(dot)
  })
})

describe('Avatar', () => {
  const tile = (wrapper: ReturnType<typeof mount>) => wrapper.find('.avatar-tile')

  it('shows the fetched picture', async () => {
    load.mockResolvedValue('blob:pic')
    const wrapper = mount(Avatar, { props: { name: 'Ann', src: 'https://hs/a' } })
    await flushPromises()
    expect(load).toHaveBeenCalledWith('https://hs/a')
    expect(wrapper.find('img').attributes('src')).toBe('blob:pic')
    expect(tile(wrapper).exists()).toBe(false)
  })

  it.each([
    ['nothing could be fetched', ''],
    ['the picture fails to load', 'blob:broken'],
  ])('falls back to the letter when %s', async (_, url) => {
    load.mockResolvedValue(url)
    const wrapper = mount(Avatar, {
      props: { name: 'ann', seed: 'A', src: 'https://hs/a', size: 50 },
    })
    await flushPromises()
    const img = wrapper.find('img')
    if (img.exists()) await img.trigger('error')
    expect(tile(wrapper).text()).toBe('A')
    expect(tile(wrapper).attributes('style')).toContain('background: rgb(240, 169, 59)')
    expect(tile(wrapper).attributes('style')).toContain('font-size: 21px')
  })

  it('keeps the newest picture when an older one arrives late', async () => {
    let finishOld: (url: string) => void = () => {}
    load.mockImplementation((src) =>
      src === 'old' ? new Promise((resolve) => (finishOld = resolve)) : Promise.resolve('blob:new'),
    )
    const wrapper = mount(Avatar, { props: { name: 'x', src: 'old' } })
    await wrapper.setProps({ src: 'new' })
    await flushPromises()
    finishOld('blob:old')
    await flushPromises()
    expect(wrapper.find('img').attributes('src')).toBe('blob:new')
  })

  it.each([
    ['rounded', '11px'],
    [undefined, '50%'],
  ])('draws shape %j with corners %s and the presence dot', (shape, radius) => {
    const wrapper = mount(Avatar, { props: { name: 'x', size: 50, shape, presence: 'idle' } })
    expect(wrapper.attributes('style')).toContain(`border-radius: ${radius}`)
    expect(wrapper.find('.avatar-dot').attributes('title')).toBe('Away')
    expect(load).not.toHaveBeenCalled()
  })
})

describe('roomAvatarSeed', () => {
  it.each([
    [{ id: '!dm:hs', isDirect: true, dmUserId: '@ann:hs' }, '@ann:hs'],
    [{ id: '!dm:hs', isDirect: true, dmUserId: null }, '!dm:hs'],
    [{ id: '!group:hs', isDirect: false, dmUserId: '@ann:hs' }, '!group:hs'],
    [{ id: '!room:hs' }, '!room:hs'],
  ])('%j is coloured by %s', (room, seed) => {
    expect(roomAvatarSeed(room)).toBe(seed)
  })
})
