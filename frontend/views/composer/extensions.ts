import { Extension, type Extensions, InputRule } from '@tiptap/core'
import { CodeBlock } from '@tiptap/extension-code-block'
import Mention, { type MentionNodeAttrs } from '@tiptap/extension-mention'
import Placeholder from '@tiptap/extension-placeholder'
import StarterKit from '@tiptap/starter-kit'
import type { NodeType } from '@tiptap/pm/model'
import { PluginKey } from '@tiptap/pm/state'
import type { SuggestionOptions } from '@tiptap/suggestion'
import type { SuggestionItem, SuggestionKind } from './suggestions'

type Render = NonNullable<SuggestionOptions<SuggestionItem, MentionNodeAttrs>['render']>

/** Named so the list can end a suggestion from outside the editor (Escape goes through the app first). */
export const SUGGESTION_KEYS: Record<SuggestionKind, PluginKey> = {
  '@': new PluginKey('peopleSuggestion'),
  '#': new PluginKey('conversationSuggestion'),
}

export interface ComposerExtensionOptions {
  placeholder: () => string
  people: (query: string) => SuggestionItem[]
  conversations: (query: string) => SuggestionItem[]
  render: (kind: SuggestionKind) => Render
}

/** Set on the editable element; password managers leave a field with these alone. */
export const EDITOR_ATTRIBUTES: Record<string, string> = {
  class: 'composer-editor',
  autocomplete: 'off',
  autocorrect: 'on',
  autocapitalize: 'sentences',
  spellcheck: 'true',
  'data-1p-ignore': 'true',
  'data-lpignore': 'true',
  'data-bwignore': 'true',
  'data-form-type': 'other',
}

const onlyHttp = (url: string) => /^https?:\/\//i.test(url)

/** A paragraph that holds nothing but three backticks becomes a code block. */
function fenceRule(type: NodeType): InputRule {
  return new InputRule({
    find: /^```$/,
    handler: ({ state, range }) => {
      const $start = state.doc.resolve(range.from)
      // The typed backtick is not in the document yet, so the two before it are all there is.
      if ($start.parent.type.name !== 'paragraph') return null
      if ($start.parent.content.size !== range.to - range.from) return null
      if (!$start.node(-1).canReplaceWith($start.index(-1), $start.indexAfter(-1), type))
        return null
      state.tr.delete(range.from, range.to).setBlockType(range.from, range.from, type)
    },
  })
}

/** ```text``` typed at the end of a line becomes inline code. */
function tripleInlineCodeRule(): InputRule {
  return new InputRule({
    find: /```([^`\n]+)```$/,
    handler: ({ state, range, match }) => {
      const code = state.schema.marks.code
      const text = match[1]
      if (!code || !text) return null
      state.tr.replaceWith(range.from, range.to, state.schema.text(text, [code.create()]))
      state.tr.removeStoredMark(code)
    },
  })
}

const FencedCodeBlock = CodeBlock.extend({
  addInputRules() {
    return [fenceRule(this.type)]
  },
})

const TripleInlineCode = Extension.create({
  name: 'tripleInlineCode',
  addInputRules() {
    return [tripleInlineCodeRule()]
  },
})

function mentionOf(
  name: 'mention' | 'channelMention',
  kind: SuggestionKind,
  items: (query: string) => SuggestionItem[],
  render: Render,
) {
  const node = name === 'mention' ? Mention : Mention.extend({ name })
  return node.configure({
    HTMLAttributes: { class: 'mention' },
    renderText: ({ node: n }) => `${kind}${n.attrs.label ?? n.attrs.id ?? ''}`,
    renderHTML: ({ options, node: n }) => [
      'span',
      options.HTMLAttributes,
      `${kind}${n.attrs.label ?? n.attrs.id ?? ''}`,
    ],
    suggestion: {
      char: kind,
      pluginKey: SUGGESTION_KEYS[kind],
      items: ({ query }) => items(query),
      render,
    },
  })
}

export function composerExtensions(options: ComposerExtensionOptions): Extensions {
  return [
    StarterKit.configure({
      heading: false,
      bulletList: false,
      orderedList: false,
      listItem: false,
      horizontalRule: false,
      codeBlock: false,
      link: {
        openOnClick: false,
        autolink: false,
        linkOnPaste: true,
        protocols: ['http', 'https'],
        defaultProtocol: 'https',
        isAllowedUri: onlyHttp,
        HTMLAttributes: { class: 'composer-link', rel: 'noopener noreferrer nofollow' },
      },
    }),
    FencedCodeBlock,
    TripleInlineCode,
    Placeholder.configure({ placeholder: () => options.placeholder() }),
    mentionOf('mention', '@', options.people, options.render('@')),
    mentionOf('channelMention', '#', options.conversations, options.render('#')),
  ]
}
