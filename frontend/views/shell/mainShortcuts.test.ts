import { describe, expect, it, vi } from 'vitest'
import { handleMainShortcut, type ShortcutTargets } from './mainShortcuts'

function targets(over: Partial<ShortcutTargets> = {}) {
  return {
    toggleSpacesRail: vi.fn(),
    toggleChatFocus: vi.fn(),
    leaveChatFocus: vi.fn(),
    hasConversation: () => true,
    focusOwnsEscape: () => true,
    ...over,
  }
}

const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { cancelable: true, ...init })

describe('main screen shortcuts', () => {
  it.each([
    [{ key: '\\', ctrlKey: true }, 'toggleSpacesRail'],
    [{ key: '\\', metaKey: true }, 'toggleSpacesRail'],
    [{ key: '.', ctrlKey: true }, 'toggleChatFocus'],
    [{ key: 'Escape' }, 'leaveChatFocus'],
  ] as const)('%o calls %s', (init, action) => {
    const t = targets()
    const event = key(init)
    expect(handleMainShortcut(event, t)).toBe(true)
    expect(t[action]).toHaveBeenCalledOnce()
  })

  it('suppresses the browser default of Ctrl+. even with no conversation open', () => {
    const t = targets({ hasConversation: () => false })
    const event = key({ key: '.', ctrlKey: true })
    expect(handleMainShortcut(event, t)).toBe(true)
    expect(event.defaultPrevented).toBe(true)
    expect(t.toggleChatFocus).not.toHaveBeenCalled()
  })

  it('leaves Escape and plain keys alone when focus does not own them', () => {
    const t = targets({ focusOwnsEscape: () => false })
    for (const init of [
      { key: 'Escape' },
      { key: '.' },
      { key: '\\', altKey: true, ctrlKey: true },
    ]) {
      const event = key(init)
      expect(handleMainShortcut(event, t)).toBe(false)
      expect(event.defaultPrevented).toBe(false)
    }
    expect(t.leaveChatFocus).not.toHaveBeenCalled()
    expect(t.toggleSpacesRail).not.toHaveBeenCalled()
  })
})
