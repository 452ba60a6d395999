import type { MentionNodeAttrs } from '@tiptap/extension-mention'
import {
  exitSuggestion,
  type SuggestionKeyDownProps,
  type SuggestionProps,
} from '@tiptap/suggestion'
import { reactive } from 'vue'
import { SUGGESTION_KEYS } from './extensions'
import type { SuggestionItem, SuggestionKind } from './suggestions'

type Props = SuggestionProps<SuggestionItem, MentionNodeAttrs>

export interface SuggestionState {
  open: boolean
  kind: SuggestionKind
  items: SuggestionItem[]
  index: number
  /** The caret on screen, when the browser can tell. */
  caret: { top: number; left: number } | null
}

function caretOf(props: Props): SuggestionState['caret'] {
  try {
    const rect = props.clientRect?.()
    return rect ? { top: rect.top, left: rect.left } : null
  } catch {
    // Without layout (a hidden editor) there is no caret to point at.
    return null
  }
}

/** The "@" and "#" lists the editor opens, one at a time, and the keys that steer them. */
export function useSuggestions() {
  const state = reactive<SuggestionState>({
    open: false,
    kind: '@',
    items: [],
    index: 0,
    caret: null,
  })
  let insert: ((item: MentionNodeAttrs) => void) | null = null
  let end: (() => void) | null = null

  function take(kind: SuggestionKind, props: Props): void {
    // Items arrive after a round of loading; until then the list shows what it had.
    if (props.loading) return
    state.kind = kind
    state.items = props.items
    insert = props.command
    end = () => exitSuggestion(props.editor.view, SUGGESTION_KEYS[kind])
    if (state.index >= props.items.length) state.index = 0
    state.caret = caretOf(props)
    state.open = props.items.length > 0
  }

  function close(): void {
    state.open = false
    insert = null
    end = null
  }

  /** Closes the list and ends the suggestion, so the typed text stays plain. */
  function dismiss(): void {
    const ending = end
    close()
    ending?.()
  }

  function move(step: number): void {
    const n = state.items.length
    if (n > 0) state.index = (state.index + step + n) % n
  }

  function choose(index: number): void {
    const item = state.items[index]
    const command = insert
    if (!item || !command) return
    close()
    // Only what the node keeps: a picture's address never lands in the document.
    command({ id: item.id, label: item.label })
  }

  function onKeyDown({ event }: SuggestionKeyDownProps): boolean {
    if (!state.open) return false
    switch (event.key) {
      case 'ArrowDown':
        move(1)
        return true
      case 'ArrowUp':
        move(-1)
        return true
      case 'Enter':
      case 'Tab':
        choose(state.index)
        return true
      case 'Escape':
        close()
        return true
      default:
        return false
    }
  }

  function render(kind: SuggestionKind) {
    return () => ({
      onStart: (props: Props) => take(kind, props),
      onUpdate: (props: Props) => take(kind, props),
      onExit: close,
      onKeyDown,
    })
  }

  return { state, render, choose, dismiss }
}
