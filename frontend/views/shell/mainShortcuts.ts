/** What the main screen's shortcuts may do; each is a store action. */
export interface ShortcutTargets {
  toggleSpacesRail(): void
  toggleChatFocus(): void
  leaveChatFocus(): void
  /** A conversation is selected, so focus can be toggled. */
  hasConversation(): boolean
  /** Focus is on and no palette or new-message dialog claims Escape first. */
  focusOwnsEscape(): boolean
}

/**
 * Handles one keydown; true when the key was the main screen's. Cmd and Ctrl
 * count alike, so the same keys work on every platform.
 */
export function handleMainShortcut(event: KeyboardEvent, t: ShortcutTargets): boolean {
  const mod = event.ctrlKey || event.metaKey
  if (mod && !event.altKey && event.key === '\\') {
    event.preventDefault()
    t.toggleSpacesRail()
    return true
  }
  if (mod && !event.altKey && event.key === '.') {
    // The browser's own meaning of the key is suppressed even when there is
    // nothing to focus, so the key never does two different things.
    event.preventDefault()
    if (t.hasConversation()) t.toggleChatFocus()
    return true
  }
  if (event.key === 'Escape' && !mod && t.focusOwnsEscape()) {
    t.leaveChatFocus()
    return true
  }
  return false
}
