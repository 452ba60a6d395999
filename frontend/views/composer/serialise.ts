import type { JSONContent } from '@tiptap/core'
import { permalinkTo } from '@/views/timeline/permalinks'

// The composer hands its parent a Markdown-like text; the client service turns
// that into the message body, its HTML and its mentions. Only what the editor
// can hold is covered here.

const hasMark = (node: JSONContent, type: string) => node.marks?.some((m) => m.type === type)

function textRun(node: JSONContent): string {
  const text = node.text ?? ''
  // Markdown shows nothing inside code, so a code run carries no other mark.
  if (hasMark(node, 'code')) return `\`${text}\``
  let out = text
  if (hasMark(node, 'strike')) out = `~~${out}~~`
  if (hasMark(node, 'underline')) out = `__${out}__`
  if (hasMark(node, 'italic')) out = `*${out}*`
  if (hasMark(node, 'bold')) out = `**${out}**`
  const href = node.marks?.find((m) => m.type === 'link')?.attrs?.href as string | undefined
  if (!href) return out
  return text === href ? href : `[${out}](${href})`
}

function attr(node: JSONContent, name: string): string {
  const value: unknown = node.attrs?.[name]
  return typeof value === 'string' ? value : ''
}

function inline(node: JSONContent): string {
  switch (node.type) {
    case 'text':
      return textRun(node)
    case 'hardBreak':
      return '\n'
    case 'mention': {
      const id = attr(node, 'id')
      return id || `@${attr(node, 'label')}`
    }
    case 'channelMention': {
      const id = attr(node, 'id')
      const label = attr(node, 'label') || id
      return id ? `[#${label}](${permalinkTo(id)})` : `#${label}`
    }
    default:
      return (node.content ?? []).map(inline).join('')
  }
}

function block(node: JSONContent): string {
  const children = node.content ?? []
  switch (node.type) {
    case 'codeBlock':
      return `\`\`\`\n${children.map((c) => c.text ?? '').join('')}\n\`\`\``
    case 'blockquote':
      return children
        .map(block)
        .join('\n')
        .split('\n')
        .map((line) => `> ${line}`)
        .join('\n')
    default:
      return children.map(inline).join('')
  }
}

/** The editor's document as the text to send. */
export function serialiseDocument(doc: JSONContent): string {
  return (doc.content ?? [])
    .map(block)
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim()
}
