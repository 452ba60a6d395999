import type { JSONContent } from '@tiptap/core'
import { describe, expect, it } from 'vitest'
import { serialiseDocument } from './serialise'

type Mark = string | { type: string; attrs: Record<string, unknown> }
const t = (text: string, ...marks: Mark[]): JSONContent => ({
  type: 'text',
  text,
  ...(marks.length ? { marks: marks.map((m) => (typeof m === 'string' ? { type: m } : m)) } : {}),
})
const link = (href: string) => ({ type: 'link', attrs: { href } })
const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content })
const quote = (...content: JSONContent[]): JSONContent => ({ type: 'blockquote', content })
const doc = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content })
const node = (type: string, attrs: Record<string, unknown>): JSONContent => ({ type, attrs })

describe('serialiseDocument', () => {
  it.each([
    ['plain text', doc(p(t('hello'))), 'hello'],
    ['bold', doc(p(t('t', 'bold'))), '**t**'],
    ['bold italic gives three asterisks', doc(p(t('t', 'italic', 'bold'))), '***t***'],
    [
      'marks wrap strike, underline, italic, bold from the inside out',
      doc(p(t('t', 'bold', 'strike', 'italic', 'underline'))),
      '***__~~t~~__***',
    ],
    [
      'code wins over every other mark',
      doc(p(t('x*y', 'bold', 'code', link('https://a.example')))),
      '`x*y`',
    ],
    [
      'a link whose text is its target is bare',
      doc(p(t('https://a.example/x', link('https://a.example/x')))),
      'https://a.example/x',
    ],
    [
      'other links take the Markdown form',
      doc(p(t('see '), t('docs', link('https://a.example')))),
      'see [docs](https://a.example)',
    ],
    [
      'marks go inside the link text',
      doc(p(t('docs', 'bold', link('https://a.example')))),
      '[**docs**](https://a.example)',
    ],
    ['a hard break is a line break', doc(p(t('a'), { type: 'hardBreak' }, t('b'))), 'a\nb'],
    [
      'a mention is the full user id',
      doc(p(t('hi '), node('mention', { id: '@ana:hs.example', label: 'Ana' }))),
      'hi @ana:hs.example',
    ],
    [
      'a mention without an id falls back to its label',
      doc(p(node('mention', { id: null, label: 'Ana' }))),
      '@Ana',
    ],
    [
      'a conversation link points at its permalink',
      doc(p(node('channelMention', { id: '!r:hs.example', label: 'general' }))),
      '[#general](https://matrix.to/#/!r%3Ahs.example)',
    ],
    [
      'a conversation without a label shows its id',
      doc(p(node('channelMention', { id: '!r:hs.example', label: null }))),
      '[#!r:hs.example](https://matrix.to/#/!r%3Ahs.example)',
    ],
    [
      'a conversation without an id is plain text',
      doc(p(node('channelMention', { id: null, label: 'general' }))),
      '#general',
    ],
    [
      'a code block is fenced',
      doc(p(t('look')), { type: 'codeBlock', content: [t('a = 1\nb = 2')] }),
      'look\n```\na = 1\nb = 2\n```',
    ],
    [
      'a two-line quote and a paragraph',
      doc(quote(p(t('one')), p(t('two'))), p(t('after'))),
      '> one\n> two\nafter',
    ],
    [
      'a quote with a line break quotes both lines',
      doc(quote(p(t('a'), { type: 'hardBreak' }, t('b')))),
      '> a\n> b',
    ],
    [
      'empty paragraphs in a row leave one blank line',
      doc(p(t('a')), p(), p(), p(), p(t('b'))),
      'a\n\nb',
    ],
    ['one empty paragraph is kept as a blank line', doc(p(t('a')), p(), p(t('b'))), 'a\n\nb'],
    ['the result is trimmed', doc(p(), p(t('  a  ')), p()), 'a'],
    ['an empty document is empty', doc(p()), ''],
  ])('%s', (_name, input, expected) => {
    expect(serialiseDocument(input)).toBe(expected)
  })
})
