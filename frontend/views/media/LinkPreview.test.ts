import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h } from 'vue'
import { getLinkPreview, type LinkPreviewDto } from '@/client/chatClient'
import { loadAuthedMedia } from '@/client/media'
import { LINK_REL } from '@/views/timeline/sanitize'
import LinkPreview from './LinkPreview.vue'
import { pendingLoads } from './pendingLoads'

vi.mock('@/client/media', () => ({ loadAuthedMedia: vi.fn() }))
vi.mock('@/client/chatClient', () => ({ getLinkPreview: vi.fn() }))

const PAGE = 'https://page.example/post'
const IMAGE = 'https://hs/_matrix/client/v1/media/download/hs/pic'

function preview(url = PAGE) {
  const row = vi.fn()
  const wrapper = mount(
    {
      props: ['url'],
      render: (ctx: { url: string }) =>
        h('div', { onClick: row }, [h(LinkPreview, { url: ctx.url })]),
    },
    { props: { url }, attachTo: document.body },
  )
  return { wrapper, row }
}

// Whatever the page said, the only picture address set is a local one.
function onlyLocalSources(wrapper: ReturnType<typeof mount>) {
  for (const el of wrapper.findAll('[src]')) expect(el.attributes('src')).toMatch(/^blob:/)
}

describe('LinkPreview', () => {
  beforeEach(() => {
    vi.resetAllMocks()
  })

  it.each<[string, LinkPreviewDto | null | Error, boolean]>([
    ['a title only', { url: PAGE, title: '<b>Hello</b>' }, true],
    ['a description only', { url: PAGE, description: 'About it' }, true],
    ['a site name only', { url: PAGE, siteName: 'Example' }, false],
    ['no preview', null, false],
    ['a failed fetch', new Error('offline'), false],
  ])('with %s shows a card: %s', async (_, answer, shown) => {
    vi.mocked(getLinkPreview).mockImplementation(async () => {
      if (answer instanceof Error) throw answer
      return answer
    })
    const { wrapper, row } = preview()
    await flushPromises()
    expect(getLinkPreview).toHaveBeenCalledWith(PAGE)
    expect(wrapper.find('a').exists()).toBe(shown)
    if (!shown) return
    const card = wrapper.get('a')
    expect(card.attributes()).toMatchObject({ href: PAGE, target: '_blank', rel: LINK_REL })
    // Page texts stay text.
    expect(card.find('b').exists()).toBe(false)
    await card.trigger('click')
    expect(row).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it('shows the homeserver copy of the picture, loaded with the token', async () => {
    vi.mocked(getLinkPreview).mockResolvedValue({ url: PAGE, siteName: 'Example', image: IMAGE })
    const answer = pendingLoads(vi.mocked(loadAuthedMedia))
    const { wrapper } = preview()
    await flushPromises()
    expect(loadAuthedMedia).toHaveBeenCalledWith(IMAGE, undefined, undefined)
    // A picture is all this page has: nothing to show until it is here.
    expect(wrapper.find('a').exists()).toBe(false)

    answer(IMAGE, 'blob:pic')
    await flushPromises()
    expect(wrapper.get('a img').attributes('src')).toBe('blob:pic')
    expect(wrapper.get('a').text()).toBe('Example')
    onlyLocalSources(wrapper)
    wrapper.unmount()
  })

  it('shows no picture, and no card, when the picture cannot be had', async () => {
    vi.mocked(getLinkPreview).mockResolvedValue({ url: PAGE, image: IMAGE })
    vi.mocked(loadAuthedMedia).mockResolvedValue('')
    const { wrapper } = preview()
    await flushPromises()
    expect(wrapper.find('a').exists()).toBe(false)
    onlyLocalSources(wrapper)
    wrapper.unmount()
  })

  it('clears the card when the address changes and ignores late answers', async () => {
    const waiting = new Map<string, (p: LinkPreviewDto) => void>()
    vi.mocked(getLinkPreview).mockImplementation(
      (url) => new Promise((resolve) => waiting.set(url, resolve)),
    )
    const reply = async (url: string, title: string) => {
      waiting.get(url)!({ url, title })
      await flushPromises()
    }
    const { wrapper } = preview()
    await reply(PAGE, 'First')
    expect(wrapper.text()).toBe('First')

    await wrapper.setProps({ url: 'https://second.example' })
    expect(wrapper.find('a').exists()).toBe(false)
    await wrapper.setProps({ url: 'https://third.example' })
    await reply('https://third.example', 'Third')
    await reply('https://second.example', 'Second')
    expect(wrapper.text()).toBe('Third')
    wrapper.unmount()
  })
})
