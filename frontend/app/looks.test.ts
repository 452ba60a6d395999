import { beforeEach, describe, expect, it, vi } from 'vitest'
import { applyStoredSkin, chooseLook, currentLook, LOOKS, type LookId } from './looks'

const root = document.documentElement
const look = (id: LookId) => LOOKS.find((l) => l.id === id)!

beforeEach(() => {
  root.removeAttribute('data-skin')
  root.removeAttribute('data-theme')
})

describe('skin at start-up', () => {
  it.each([
    [null, null, 'branchy', 'dark'],
    [null, 'light', 'branchy', 'light'],
    ['crispdark', null, 'crispdark', null],
    ['classic', null, null, null],
    ['neon', 'light', null, 'light'],
  ])(
    'stored skin %j with theme %j gives attribute %j and theme %j',
    (skin, theme, attr, storedTheme) => {
      if (skin !== null) localStorage.setItem('velmo_skin', skin)
      if (theme !== null) localStorage.setItem('velmo.theme', theme)
      applyStoredSkin(localStorage)
      expect(root.getAttribute('data-skin')).toBe(attr)
      expect(localStorage.getItem('velmo.theme')).toBe(storedTheme)
    },
  )
})

describe('choosing a look', () => {
  function deps(callActive = false, confirmed = true) {
    return {
      setTheme: vi.fn(),
      callActive: () => callActive,
      confirm: vi.fn(async () => confirmed),
      reload: vi.fn(),
      storage: localStorage,
    }
  }

  it('changes only the theme when the skin stays', async () => {
    root.setAttribute('data-skin', 'branchy')
    const d = deps()
    await chooseLook(look('branchy-light'), d)
    expect(d.setTheme).toHaveBeenCalledWith('light')
    expect(d.reload).not.toHaveBeenCalled()
  })

  it('reloads with the "classic" skin for a look without one', async () => {
    root.setAttribute('data-skin', 'branchy')
    const d = deps()
    await chooseLook(look('velmo-light'), d)
    expect(localStorage.getItem('velmo_skin')).toBe('classic')
    expect(localStorage.getItem('velmo.theme')).toBe('light')
    expect(d.reload).toHaveBeenCalledOnce()
  })

  it('asks first during a call, and does nothing when declined', async () => {
    const d = deps(true, false)
    await chooseLook(look('simple'), d)
    expect(d.confirm).toHaveBeenCalledWith(
      'Switching to this look reloads the app, which will end your current call. Switch anyway?',
      'Switch & end call',
    )
    expect(d.reload).not.toHaveBeenCalled()
    expect(localStorage.getItem('velmo_skin')).toBeNull()
  })

  it.each([
    ['simple', 'dark', 'dark', 'simple'],
    ['branchy', 'light', 'light', 'branchy-light'],
    ['branchy', 'dark', 'light', 'branchy'],
    [null, 'light', 'light', 'velmo-light'],
    ['crispdark', 'dark', 'dark', 'velmo-dark'],
  ])(
    'skin %j, theme attribute %j, store theme %j is the look %j',
    (skin, attr, theme, expected) => {
      if (skin) root.setAttribute('data-skin', skin)
      root.setAttribute('data-theme', attr)
      expect(currentLook(theme)).toBe(expected)
    },
  )
})
