import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useUiStore } from './uiStore'
import { ALLOWED_KEY, KNOWN_KEY } from './fileCategories'

let prefersLight = false
const mediaListeners: (() => void)[] = []

beforeEach(() => {
  prefersLight = false
  mediaListeners.length = 0
  window.matchMedia = vi.fn((query: string) => ({
    get matches() {
      return query.includes('light') ? prefersLight : false
    },
    media: query,
    addEventListener: (_: string, fn: () => void) => mediaListeners.push(fn),
    removeEventListener: (_: string, fn: () => void) => {
      const at = mediaListeners.indexOf(fn)
      if (at >= 0) mediaListeners.splice(at, 1)
    },
  })) as unknown as typeof window.matchMedia
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.style.removeProperty('zoom')
  setActivePinia(createPinia())
})

describe('ui store preferences', () => {
  it('applies the stored theme and scale as soon as it exists', () => {
    localStorage.setItem('velmo.theme', 'light')
    localStorage.setItem('velmo.scale', '2')
    const ui = useUiStore()
    expect(ui.scale).toBe(1.4)
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1.4')
  })

  it('follows the system scheme while the theme is "system", without a reload', () => {
    const ui = useUiStore()
    expect(ui.theme).toBe('system')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    prefersLight = true
    mediaListeners.forEach((fn) => fn())
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    ui.setTheme('dark')
    prefersLight = false
    mediaListeners.forEach((fn) => fn())
    prefersLight = true
    mediaListeners.forEach((fn) => fn())
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
  })

  it('stops following the system scheme once the store is disposed', () => {
    const ui = useUiStore()
    expect(mediaListeners).toHaveLength(1)
    ui.$dispose()
    expect(mediaListeners).toHaveLength(0)
  })

  it('writes switches in their stored forms', () => {
    const ui = useUiStore()
    expect([ui.linkifyMessages, ui.chatFocus, ui.spacesRailOpen, ui.showFullIds]).toEqual([
      true,
      false,
      true,
      true,
    ])
    ui.setLinkifyMessages(false)
    ui.toggleChatFocus()
    ui.toggleSpacesRail()
    ui.setScale(0.1)
    expect(localStorage.getItem('velmo.linkifyMessages')).toBe('false')
    expect(localStorage.getItem('velmo.chatFocus')).toBe('1')
    expect(localStorage.getItem('velmo.spacesRailOpen')).toBe('false')
    expect(localStorage.getItem('velmo.scale')).toBe('0.8')
  })
})

describe('preferences without a usable storage', () => {
  it('tells the caller about a refused write', () => {
    const ui = useUiStore()
    const full = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    expect(() => ui.setTheme('light')).toThrow('full')
    full.mockRestore()
  })

  it('keeps preferences for the session when there is no storage at all', () => {
    localStorage.setItem('velmo.theme', 'light')
    vi.stubGlobal('localStorage', undefined)
    try {
      const ui = useUiStore()
      expect(ui.theme).toBe('system')
      expect(ui.allowedFileCategories).toHaveLength(9)
      ui.setTheme('dark')
      ui.setLinkifyMessages(false)
      expect([ui.theme, ui.linkifyMessages]).toEqual(['dark', false])
    } finally {
      vi.unstubAllGlobals()
    }
  })
})

describe('file categories', () => {
  it('allows everything for someone who never changed the list', () => {
    const ui = useUiStore()
    expect(ui.allowedFileCategories).toHaveLength(9)
    expect(localStorage.getItem(ALLOWED_KEY)).toBeNull()
    expect(ui.isFileAllowed({ name: 'deploy.YAML' })).toBe(true)
  })

  it('adds categories that did not exist when the user restricted the list', () => {
    const older = [
      'images',
      'pdf',
      'documents',
      'spreadsheets',
      'presentations',
      'video',
      'audio',
      'archives',
    ]
    localStorage.setItem(ALLOWED_KEY, JSON.stringify(['images']))
    localStorage.setItem(KNOWN_KEY, JSON.stringify(older))
    const ui = useUiStore()
    expect(ui.allowedFileCategories).toEqual(['images', 'config'])
    expect(JSON.parse(localStorage.getItem(ALLOWED_KEY)!)).toEqual(['images', 'config'])
    expect(JSON.parse(localStorage.getItem(KNOWN_KEY)!)).toHaveLength(9)
  })

  it.each([
    [['images'], 'photo.JPG', true],
    [['images'], 'report.pdf', false],
    [[], 'photo.png', false],
    [['documents', 'config'], 'README', false],
    [['config'], 'archive.tar.gz', false],
    [['archives'], 'archive.tar.gz', true],
    [['config'], '.env', true],
  ])('with %j allowed, %s is allowed: %s', (ids, name, allowed) => {
    const ui = useUiStore()
    ui.setAllowedFileCategories(ids)
    expect(ui.isFileAllowed({ name })).toBe(allowed)
  })
})

describe('overlays and dialogs', () => {
  it('closes the most recently registered overlay first', () => {
    const ui = useUiStore()
    const closed: string[] = []
    const first = ui.registerOverlay(() => closed.push('first'))
    const second = ui.registerOverlay(() => {
      closed.push('second')
      second()
    })
    expect(ui.closeTopOverlay()).toBe(true)
    first()
    expect(ui.closeTopOverlay()).toBe(false)
    expect(closed).toEqual(['second'])
  })

  it('settles a dialog that is replaced before it was answered', async () => {
    const ui = useUiStore()
    const confirm = ui.showConfirm('Sure?')
    const prompt = ui.showPrompt('Name?')
    expect(await confirm).toBe(false)
    ui.resolveDialog('')
    expect(await prompt).toBe('')
    const again = ui.showPrompt('Name?')
    ui.resolveDialog(undefined)
    expect(await again).toBeNull()
    expect(ui.dialog).toBeNull()
  })

  it('keeps a locked security dialog open', () => {
    const ui = useUiStore()
    ui.openSecurity()
    ui.setSecurityLocked(true)
    ui.closeSecurity()
    expect(ui.securityOpen).toBe(true)
    ui.setSecurityLocked(false)
    ui.closeSecurity()
    expect(ui.securityOpen).toBe(false)
  })
})
