import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { loadAuthedMedia } from '@/client/media'
import { installGlobalKeys } from '@/app/globalKeys'
import { useUiStore } from '@/app/uiStore'
import MediaImage from './MediaImage.vue'
import { pendingLoads } from './pendingLoads'

vi.mock('@/client/media', () => ({ loadAuthedMedia: vi.fn() }))

const file = { url: 'mxc://hs/cat', key: { k: 'secret' }, iv: 'iv', hashes: { sha256: 'h' } }
const THUMB = 'https://hs/thumb/cat'
const FULL = 'https://hs/download/cat'

let wrapper: VueWrapper | null = null
let answer: ReturnType<typeof pendingLoads>

function show(props: Record<string, unknown> = {}) {
  wrapper = mount(MediaImage, {
    props: { thumb: THUMB, full: FULL, alt: 'cat.png', ...props },
    attachTo: document.body,
  })
  return wrapper
}

const viewer = () => document.body.querySelector('.viewer')
const opener = () => document.body.querySelector<HTMLButtonElement>('button.shot')
const closeButton = () =>
  document.body.querySelector<HTMLButtonElement>('[aria-label="Close image"]')

async function openViewer(fullAnswer: string) {
  opener()!.click()
  await flushPromises()
  expect(viewer()!.textContent).toContain('Loading…')
  answer(FULL, fullAnswer)
  await flushPromises()
}

beforeEach(() => {
  setActivePinia(createPinia())
  answer = pendingLoads(vi.mocked(loadAuthedMedia))
  return () => {
    wrapper?.unmount()
    wrapper = null
    document.body.innerHTML = ''
    vi.mocked(loadAuthedMedia).mockReset()
  }
})

describe('MediaImage in the message', () => {
  it('holds a placeholder until the thumbnail arrives, then shows it as a button', async () => {
    show({ encrypted: file, mimetype: 'image/png' })
    expect(wrapper!.text()).toBe('Loading image…')
    expect(loadAuthedMedia).toHaveBeenCalledWith(THUMB, file, 'image/png')

    answer(THUMB, 'blob:thumb')
    await flushPromises()
    const button = opener()!
    expect(button.getAttribute('aria-label')).toBe('Open image cat.png')
    expect(button.querySelector('img')!.getAttribute('src')).toBe('blob:thumb')
    expect(wrapper!.text()).toBe('')
  })

  it('keeps the placeholder, saying so, when the picture cannot be had', async () => {
    show()
    answer(THUMB, '')
    await flushPromises()
    expect(opener()).toBeNull()
    expect(wrapper!.text()).toBe('Image unavailable')
  })

  it('loads the file itself when there is no thumbnail', async () => {
    show({ thumb: undefined, encrypted: file })
    expect(loadAuthedMedia).toHaveBeenCalledWith(FULL, file, undefined)
    answer(FULL, 'blob:full')
    await flushPromises()
    expect(opener()!.querySelector('img')!.getAttribute('src')).toBe('blob:full')
  })

  it('ignores the answer for a thumbnail it no longer shows', async () => {
    show()
    await wrapper!.setProps({ thumb: 'https://hs/thumb/dog' })
    answer('https://hs/thumb/dog', 'blob:dog')
    answer(THUMB, 'blob:cat')
    await flushPromises()
    expect(opener()!.querySelector('img')!.getAttribute('src')).toBe('blob:dog')
  })

  it.each([
    [{ width: 4000, height: 3000 }, '427px'],
    [{ width: 1000, height: 100 }, '448px'],
    [{ width: 200, height: 100 }, '200px'],
    [{ width: 0, height: 100 }, ''],
    [{ width: 640 }, ''],
  ])('reserves the stated size %j as %j wide', (size, width) => {
    show(size)
    expect(wrapper!.get<HTMLElement>('.shot').element.style.width).toBe(width)
  })
})

describe('MediaImage viewer', () => {
  beforeEach(async () => {
    show()
    answer(THUMB, 'blob:thumb')
    await flushPromises()
  })

  it('shows the full picture, focused on its close button; a click on the picture keeps it', async () => {
    await openViewer('blob:full')
    const image = viewer()!.querySelector('img')!
    expect(image.getAttribute('src')).toBe('blob:full')
    expect(document.activeElement).toBe(closeButton())

    image.click()
    await flushPromises()
    expect(viewer()).not.toBeNull()
  })

  it('falls back to the thumbnail when the full picture cannot be had', async () => {
    await openViewer('')
    expect(viewer()!.querySelector('img')!.getAttribute('src')).toBe('blob:thumb')
  })

  it.each([
    ['the backdrop', () => viewer()!.dispatchEvent(new MouseEvent('click', { bubbles: true }))],
    ['the ✕ button', () => closeButton()!.click()],
  ])('closes on a click on %s and gives focus back', async (_, close) => {
    await openViewer('blob:full')
    close()
    await flushPromises()
    expect(viewer()).toBeNull()
    expect(document.activeElement).toBe(opener())
  })

  it('takes Escape before anything else, then leaves it to what was open before', async () => {
    const router = createRouter({ history: createMemoryHistory(), routes: [] })
    const ui = useUiStore()
    const stopKeys = installGlobalKeys(ui, router)
    const earlierOverlay = vi.fn()
    const unregister = ui.registerOverlay(earlierOverlay)
    const bubbling = vi.fn()
    window.addEventListener('keydown', bubbling)
    const escape = () =>
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    try {
      await openViewer('blob:full')
      escape()
      await flushPromises()
      expect(viewer()).toBeNull()
      expect(document.activeElement).toBe(opener())
      expect(earlierOverlay).not.toHaveBeenCalled()
      expect(bubbling).not.toHaveBeenCalled()

      escape()
      expect(earlierOverlay).toHaveBeenCalledOnce()
    } finally {
      window.removeEventListener('keydown', bubbling)
      unregister()
      stopKeys()
    }
  })
})
