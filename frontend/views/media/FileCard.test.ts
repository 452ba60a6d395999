import { beforeEach, describe, expect, it, vi } from 'vitest'
import { h } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { loadAuthedMedia } from '@/client/media'
import FileCard from './FileCard.vue'

vi.mock('@/client/media', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/client/media')>()),
  loadAuthedMedia: vi.fn(),
}))

const file = { url: 'mxc://hs/f', key: { k: 'secret' }, iv: 'iv', hashes: { sha256: 'h' } }

describe('FileCard', () => {
  const saved: { href: string; download: string }[] = []
  beforeEach(() => {
    saved.length = 0
    vi.mocked(loadAuthedMedia).mockReset()
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      saved.push({ href: this.href, download: this.download })
    })
    return () => click.mockRestore()
  })

  function card(name: string) {
    const row = vi.fn()
    const props = {
      name,
      size: 1536,
      url: 'https://hs/f',
      encrypted: file,
      mimetype: 'application/pdf',
    }
    const wrapper = mount(
      { render: () => h('div', { onClick: row }, [h(FileCard, props)]) },
      { attachTo: document.body },
    )
    return { wrapper, row, button: wrapper.get('button') }
  }

  it('saves the decrypted copy under a file-only name, without selecting the row', async () => {
    vi.mocked(loadAuthedMedia).mockResolvedValue('blob:local')
    const { wrapper, row, button } = card('reports/Q3 report.pdf')
    expect(button.attributes('aria-label')).toBe('Download reports/Q3 report.pdf')
    expect(button.text()).toContain('1.5 KB')
    expect(button.get('[title]').text()).toBe('reports/Q3 report.pdf')

    await button.trigger('click')
    await flushPromises()
    expect(loadAuthedMedia).toHaveBeenCalledWith('https://hs/f', file, 'application/pdf')
    expect(saved).toEqual([{ href: 'blob:local', download: 'Q3 report.pdf' }])
    expect(row).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it('does nothing when the file cannot be had', async () => {
    vi.mocked(loadAuthedMedia).mockResolvedValue('')
    const { wrapper, button } = card('notes.txt')
    await button.trigger('click')
    await flushPromises()
    expect(loadAuthedMedia).toHaveBeenCalled()
    expect(saved).toEqual([])
    wrapper.unmount()
  })
})
