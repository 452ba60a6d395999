import type { Editor as CoreEditor } from '@tiptap/core'
import { Editor } from '@tiptap/vue-3'
import { onMounted, onUnmounted, ref, shallowRef } from 'vue'
import { composerExtensions, type ComposerExtensionOptions, EDITOR_ATTRIBUTES } from './extensions'

export interface ComposerEditorOptions extends ComposerExtensionOptions {
  /** Whether a suggestion list is showing; it has the keys while it is. */
  listOpen: () => boolean
  onEnter: () => void
  onPasteFile: (file: File) => void
  /** After every change of the document. */
  onChange: (editor: CoreEditor) => void
  onCreated: (editor: CoreEditor) => void
}

/**
 * The composer's editor. Made when the component mounts and destroyed only
 * after it unmounts, so leaving hooks can still read the last document.
 */
export function useComposerEditor(options: ComposerEditorOptions) {
  const editor = shallowRef<Editor>()
  const isEmpty = ref(true)
  const focused = ref(false)
  // Bumped on every transaction so anything showing the editor's marks re-reads them.

  onMounted(() => {
    const made = new Editor({
      extensions: composerExtensions(options),
      editorProps: {
        // Read on every redraw, so the name follows the placeholder; a
        // screen reader needs both to know the box and what it is for.
        attributes: () => ({
          ...EDITOR_ATTRIBUTES,
          role: 'textbox',
          'aria-multiline': 'true',
          'aria-label': options.placeholder(),
        }),
        handleKeyDown(_view, event) {
          if (options.listOpen()) return false
          if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return false
          event.preventDefault()
          options.onEnter()
          return true
        },
        handlePaste(_view, event) {
          const file = event.clipboardData?.files?.[0]
          if (!file) return false
          options.onPasteFile(file)
          return true
        },
      },
      onTransaction: ({ editor: e }) => {
        isEmpty.value = e.isEmpty
      },
      onUpdate: ({ editor: e }) => options.onChange(e),
      onFocus: () => (focused.value = true),
      onBlur: () => (focused.value = false),
    })
    editor.value = made
    isEmpty.value = made.isEmpty
    options.onCreated(made)
  })

  onUnmounted(() => editor.value?.destroy())

  return { editor, isEmpty, focused }
}
