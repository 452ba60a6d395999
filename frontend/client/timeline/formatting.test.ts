import { afterEach, describe, expect, it } from 'vitest'
import { PERMALINK_BASE } from '@/app/config'
import {
  buildContentWith,
  buildMessageContent,
  escapeHtml,
  markdownToHtml,
  type MentionContext,
} from './formatting'
import { state } from '../core/state'

const link = (href: string, text = href) => `<a href="${href}">${text}</a>`
const userLink = (id: string, name: string) => `<a href="${PERMALINK_BASE}/#/${id}">@${name}</a>`
const roomLink = (id: string, name: string) => `<a href="${PERMALINK_BASE}/#/${id}">#${name}</a>`

describe('markdownToHtml', () => {
  it.each([
    ['plain word', 'hello', 'hello'],
    ['empty text', '', ''],
    ['line break', 'one\ntwo', 'one<br/>two'],
    ['Windows line break', 'one\r\ntwo', 'one<br/>two'],
    ['bold and underline', '**bold** and __under__', '<strong>bold</strong> and <u>under</u>'],
    ['strike and italic', '~~gone~~ *it*', '<del>gone</del> <em>it</em>'],
    ['shortest emphasis match', '**a** b **c**', '<strong>a</strong> b <strong>c</strong>'],
    ['italic must start with a non-space', '2 * 3 * 4', '2 * 3 * 4'],
    ['emphasis stays within a line', '**a\nb**', '**a<br/>b**'],
    [
      'bare address, full stop left after it',
      'see https://example.org.',
      `see ${link('https://example.org')}.`,
    ],
    [
      'trailing bracket and comma split off',
      '(https://e.org/a?b=1&c=2), x',
      `(${link('https://e.org/a?b=1&amp;c=2')}), x`,
    ],
    ['address stops at "<"', 'https://e.org/a<b', `${link('https://e.org/a')}&lt;b`],
    [
      'label link with emphasis',
      '[**Docs**](https://e.org/d)',
      link('https://e.org/d', '<strong>Docs</strong>'),
    ],
    ['mailto link', '[mail](mailto:a@e.org)', link('mailto:a@e.org', 'mail')],
    [
      'label link only for web and mail targets',
      '[x](javascript:alert(1))',
      '[x](javascript:alert(1))',
    ],
    ['nearest "[" starts the label', '[a [b](https://e.org)', `[a ${link('https://e.org', 'b')}`],
    ['inline code is escaped and not emphasised', '`a*b*c <i>`', '<code>a*b*c &lt;i&gt;</code>'],
    ['code inside bold', '**`x`**', '<strong><code>x</code></strong>'],
    [
      'fenced block with language',
      '```js\nif (a < b) {}\n\n```',
      '<pre><code class="language-js">if (a &lt; b) {}</code></pre>',
    ],
    [
      'fenced block between lines, no extra breaks',
      'a\n```\n**x**\n```\nb',
      'a<pre><code>**x**</code></pre>b',
    ],
    [
      'fence content on the opening line',
      '```a = 1\nb = 2```',
      '<pre><code>a = 1\nb = 2</code></pre>',
    ],
    ['one-line fence on its own line', 'x\n```only```\ny', 'x<pre><code>only</code></pre>y'],
    ['one-line fence inside a sentence', 'run ```ls -l``` now', 'run <code>ls -l</code> now'],
    ['address inside code is not linked', '`https://e.org`', '<code>https://e.org</code>'],
    ['quote then plain line', '> quoted\nplain', '<blockquote>quoted</blockquote>plain'],
    [
      'quote group of two lines',
      'a\n> one\n>**two**\nb',
      'a<blockquote>one<br/><strong>two</strong></blockquote>b',
    ],
    [
      'headings, lists and tables stay text',
      '# Title\n- item\n| a |',
      '# Title<br/>- item<br/>| a |',
    ],
    ['apostrophe is left alone', "it's", "it's"],
  ])('%s', (_, input, html) => {
    expect(markdownToHtml(input)).toBe(html)
  })
})

describe('markdownToHtml with hostile input', () => {
  const ALLOWED = new Set(['A', 'STRONG', 'U', 'DEL', 'EM', 'CODE', 'PRE', 'BLOCKQUOTE', 'BR'])

  /** Every element the HTML would create, with its attributes. */
  function elements(html: string) {
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')
    return [...doc.body.querySelectorAll('*')].map((el) => ({
      tag: el.tagName,
      attrs: [...el.attributes].map((a) => [a.name, a.value] as const),
    }))
  }

  it.each([
    ['script tag', '<script>alert("x")</script>'],
    ['image with handler', '<img src=x onerror=alert(1)>'],
    ['markup in a link label', '[<img src=x onerror=alert(1)>](https://e.org)'],
    ['quote breaking out of a link target', '[x](https://e.org/"><script>alert(1)</script>)'],
    ['quote breaking out of a bare address', 'https://e.org/"onmouseover="alert(1)'],
    ['markup in code', '`</code><script>x</script>`'],
    ['markup in a fenced block', '```\n</pre><iframe src=x>\n```'],
    ['forged placeholder tokens', 'a\u00000\u0000 `c` [l](https://e.org/\u00001\u0000)'],
    ['javascript address', '[x](javascript:alert(1)) javascript:alert(1)'],
  ])('%s never becomes markup', (_, input) => {
    for (const { tag, attrs } of elements(markdownToHtml(input))) {
      expect(ALLOWED).toContain(tag)
      for (const [name, value] of attrs) {
        expect(name).toBe('href')
        expect(value).toMatch(/^(https?:\/\/|mailto:)/)
      }
    }
  })

  it('keeps a typed NUL from pulling a finished fragment into the text', () => {
    expect(markdownToHtml('x\u00000\u0000 `c`')).toBe('x\uFFFD0\uFFFD <code>c</code>')
  })

  const big = 100_000
  it.each([
    ['opening brackets', '['.repeat(big)],
    ['unclosed labels', '[a'.repeat(big / 2)],
    ['label without target', '[a](b'.repeat(big / 5)],
    ['asterisks', '*'.repeat(big)],
    ['unclosed bold', '**a'.repeat(big / 3)],
    ['backticks', '`'.repeat(big)],
    ['unclosed fences', '```a\n'.repeat(big / 5)],
    ['addresses', 'http://'.repeat(big / 7)],
    ['quote lines', '> a\n'.repeat(big / 4)],
    ['underscores and tildes', '_~'.repeat(big / 2)],
  ])('finishes quickly on 100 KB of %s', (_, input) => {
    const start = performance.now()
    const html = markdownToHtml(input)
    expect(performance.now() - start).toBeLessThan(1000)
    expect(html.length).toBeGreaterThan(0)
  })
})

const ME = '@me:example.org'

interface Person {
  userId: string
  displayName?: string
  joined?: boolean
}

/** A room context with these people in it; everyone is joined unless told otherwise. */
function context(
  people: Person[] = [],
  extra: Partial<Pick<MentionContext, 'namedRooms' | 'profileName'>> = {},
): MentionContext {
  const everyone = [{ userId: ME, displayName: 'Me' }, ...people]
  const joined = everyone.filter((p) => p.joined !== false)
  return {
    myUserId: ME,
    joinedMembers: joined.map((p) => ({
      userId: p.userId,
      displayName: p.displayName ?? p.userId,
    })),
    memberDisplayName: (id) => everyone.find((p) => p.userId === id)?.displayName,
    isJoined: (id) => joined.some((p) => p.userId === id),
    profileName: extra.profileName ?? (async () => undefined),
    namedRooms: extra.namedRooms ?? [],
  }
}

const ann = { userId: '@ann:example.org', displayName: 'Ann' }
const annLee = { userId: '@annlee:example.org', displayName: 'Ann Lee' }

describe('buildContentWith', () => {
  it.each<[string, string, MentionContext, string | undefined, string[] | undefined]>([
    ['plain word', 'hello', context(), undefined, undefined],
    ['two lines', 'a\nb', context(), 'a<br/>b', undefined],
    ['markup typed as text stays plain', '<b>hi</b>', context(), undefined, undefined],
    [
      'longest display name wins',
      'hi @Ann Lee!',
      context([ann, annLee]),
      `hi ${userLink(annLee.userId, 'Ann Lee')}!`,
      [annLee.userId],
    ],
    [
      'both names mentioned, in order of trying',
      '@Ann and @Ann Lee',
      context([ann, annLee]),
      `${userLink(ann.userId, 'Ann')} and ${userLink(annLee.userId, 'Ann Lee')}`,
      [annLee.userId, ann.userId],
    ],
    [
      '"@" after a letter is an address, not a mention',
      'mail x@Ann',
      context([ann]),
      undefined,
      undefined,
    ],
    ['name continuing into a longer word', '@Annabel', context([ann]), undefined, undefined],
    ['own name is never a mention', '@Me', context(), undefined, undefined],
    [
      'full id of a joined member uses their room name',
      'ping @ann:example.org.',
      context([ann]),
      `ping ${userLink(ann.userId, 'Ann')}.`,
      [ann.userId],
    ],
    [
      'full id of a non-member pills without a mention',
      'cc @zed:example.org',
      context([], { profileName: async () => 'Zed Z' }),
      `cc ${userLink('@zed:example.org', 'Zed Z')}`,
      undefined,
    ],
    [
      'failed profile lookup falls back to the id',
      '@zed:example.org',
      context([], { profileName: async () => Promise.reject(new Error('down')) }),
      userLink('@zed:example.org', 'zed:example.org'),
      undefined,
    ],
    ['own full id is not pilled', `me: ${ME}`, context(), undefined, undefined],
    [
      'full id on a server without a dot, as the suggestions insert it',
      'Hi @bea:localhost look',
      context([{ userId: '@bea:localhost', displayName: 'Bea Bright' }]),
      `Hi ${userLink('@bea:localhost', 'Bea Bright')} look`,
      ['@bea:localhost'],
    ],
    [
      'full id whose local part is also a display name is pilled whole',
      '@bea:localhost: hello',
      context([{ userId: '@bea:localhost', displayName: 'bea' }]),
      `${userLink('@bea:localhost', 'bea')}: hello`,
      ['@bea:localhost'],
    ],
    [
      'ids that differ only by a port are two people',
      '@bea:localhost and @bea:localhost:8448',
      context([
        { userId: '@bea:localhost', displayName: 'Bea' },
        { userId: '@bea:localhost:8448', displayName: 'Other Bea' },
      ]),
      `${userLink('@bea:localhost', 'Bea')} and ${userLink('@bea:localhost:8448', 'Other Bea')}`,
      ['@bea:localhost', '@bea:localhost:8448'],
    ],
    [
      'display name with markup is escaped in the pill',
      '@<b>Eve</b> hi',
      context([{ userId: '@eve:example.org', displayName: '<b>Eve</b>' }]),
      `${userLink('@eve:example.org', '&lt;b&gt;Eve&lt;/b&gt;')} hi`,
      ['@eve:example.org'],
    ],
    [
      'mention inside a link label is left alone',
      '[@Ann](https://e.org)',
      context([ann]),
      '<a href="https://e.org">@Ann</a>',
      undefined,
    ],
    [
      'room by name, linked by alias, not a user mention',
      'see #General Chat',
      context([], { namedRooms: [{ name: 'General Chat', linkId: '#general:example.org' }] }),
      `see ${roomLink('#general:example.org', 'General Chat')}`,
      undefined,
    ],
  ])('%s', async (_, text, ctx, formatted, mentions) => {
    const content = await buildContentWith(text, ctx)
    expect(content.msgtype).toBe('m.text')
    expect(content.body).toBe(text)
    expect(content.formatted_body).toBe(formatted)
    expect(content.format).toBe(formatted === undefined ? undefined : 'org.matrix.custom.html')
    expect(content['m.mentions']?.user_ids).toEqual(mentions)
  })

  it('handles 100 KB of mentions and markup quickly', async () => {
    const members = Array.from({ length: 200 }, (_, i) => ({
      userId: `@u${i}:example.org`,
      displayName: `User ${i}`,
    }))
    const text = '@User 1 **x** @u2:example.org #Room '.repeat(3000)
    const start = performance.now()
    const content = await buildContentWith(
      text,
      context(members, { namedRooms: [{ name: 'Room', linkId: '!r:example.org' }] }),
    )
    expect(performance.now() - start).toBeLessThan(2000)
    expect(content['m.mentions']?.user_ids).toEqual(['@u2:example.org', '@u1:example.org'])
  })

  it('sends only the text without a client', async () => {
    state.client = null
    expect(await buildMessageContent('!r:example.org', '**hi**')).toEqual({
      msgtype: 'm.text',
      body: '**hi**',
    })
  })
})

describe('escapeHtml', () => {
  it('escapes the four markup characters and nothing else', () => {
    expect(escapeHtml(`<a href="x">&'`)).toBe(`&lt;a href=&quot;x&quot;&gt;&amp;'`)
  })
})

afterEach(() => {
  state.client = null
})
