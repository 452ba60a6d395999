import DOMPurify from 'dompurify'
import { describe, expect, it } from 'vitest'
import { HOSTILE, hostileGiants } from './hostile'
import { markForParsing, sanitizeMessageHtml } from './sanitize'

const REL = 'target="_blank" rel="noopener noreferrer nofollow"'
const ME = '@me:example.org'
const pill = (kind: string, id: string, text: string, me = false) =>
  `<a href="https://matrix.to/#/${encodeURIComponent(id)}" ${REL} data-pill="${kind}" data-pill-id="${id}"${me ? ' data-pill-me=""' : ''}>${text}</a>`

describe('sanitizeMessageHtml', () => {
  // prettier-ignore
  it.each([
    ['keeps the formatting tags', '<p><strong>a</strong> <em>b</em> <u>c</u> <del>d</del></p><hr><ul><li>e</li></ul>', '<p><strong>a</strong> <em>b</em> <u>c</u> <del>d</del></p><hr><ul><li>e</li></ul>'],
    ['drops an image and a style attribute', '<p style="color:red">x<img src="mxc://hs.example/abc"></p>', '<p>x</p>'],
    ['keeps the text of tags outside the list', '<div>a</div><table><tr><td>b</td></tr></table><font color="red">c</font>', 'abc'],
    ['drops the content of scripts, styles and templates', 'a<script>x</script><style>y</style><template>z</template>b', 'ab'],
    ['drops a reply fallback with its content', '<mx-reply><blockquote>old</blockquote></mx-reply>new', 'new'],
    ['forces every link to a new window without opener', '<a href="https://ok.example" target="_self" rel="opener">x</a>', `<a href="https://ok.example" ${REL}>x</a>`],
    ['takes the schemes in any case', '<a href="HTTP://ok.example">a</a><a href="mailto:x@ok.example">b</a><a href="Matrix:r/ops:ok.example/e/$e">c</a>', `<a href="HTTP://ok.example" ${REL}>a</a><a href="mailto:x@ok.example" ${REL}>b</a><a href="Matrix:r/ops:ok.example/e/$e" ${REL}>c</a>`],
    ['strips a link of another scheme of its href', '<a href="ftp://ok.example">a</a><a href="/relative">b</a><a href="java&#x73;cript:alert(1)">c</a>', `<a ${REL}>a</a><a ${REL}>b</a><a ${REL}>c</a>`],
    ['keeps href on links only', '<span href="https://ok.example">x</span>', '<span>x</span>'],
    ['keeps a language class on code only', '<pre class="language-js"><code class="language-js hljs">x</code></pre><span class="language-js">y</span>', '<pre><code class="language-js">x</code></pre><span>y</span>'],
    ['keeps hex colours and drops anything else', '<span data-mx-color="#ff0000" data-mx-bg-color="red">x</span>', '<span data-mx-color="#ff0000">x</span>'],
    ['drops other data and aria attributes', '<span data-pill="user" data-x="1" aria-label="y" id="z">x</span>', '<span>x</span>'],
  ])('%s', (_case, html, expected) => {
    expect(sanitizeMessageHtml(html)).toBe(expected)
  })

  // [case, link address, link content, the pill's id, its text]
  // prettier-ignore
  it.each([
    ['our own user pill', 'https://matrix.to/#/@ann:example.org', '@Ann', '@ann:example.org', '@Ann'],
    ['another client’s encoded one', 'https://matrix.to/#/%40ann%3Aexample.org', 'Ann', '@ann:example.org', 'Ann'],
    ['a matrix: user address', 'matrix:u/ann:example.org?action=chat', 'Ann', '@ann:example.org', 'Ann'],
    ['the reader', 'https://matrix.to/#/@me:example.org', '@Me', ME, '@Me'],
    ['a room alias with a route', 'https://matrix.to/#/%23ops%3Aexample.org?via=example.org', '#ops', '#ops:example.org', '#ops'],
    ['a room id', 'https://matrix.to/#/!abc:example.org', '#ops', '!abc:example.org', '#ops'],
    ['a pill holding markup', 'https://matrix.to/#/@ann:example.org', '<b>@A</b><i>nn</i>', '@ann:example.org', '@Ann'],
    ['an empty pill', 'https://matrix.to/#/@ann:example.org', '', '@ann:example.org', '@ann:example.org'],
  ])('turns %s into a pill', (_case, href, content, id, text) => {
    const kind = id.startsWith('@') ? 'user' : 'room'
    const html = `<a href="${href}" title="t">${content}</a>`
    expect(sanitizeMessageHtml(html, { ownUserId: ME })).toBe(pill(kind, id, text, id === ME))
  })

  it.each([
    ['an event link', 'https://matrix.to/#/!abc:example.org/$event?via=example.org'],
    ['a look-alike host', 'https://matrix.to.evil.example/#/@ann:example.org'],
    ['an id with a quote', 'https://matrix.to/#/%40an%22n%3Aexample.org'],
    ['a broken escape', 'https://matrix.to/#/%E0%A4%A'],
  ])('leaves %s an ordinary link', (_case, href) => {
    const out = sanitizeMessageHtml(`<a href="${href}">x</a>`)
    expect(out).not.toContain('data-pill')
    expect(out).toContain('href=')
  })

  it('leaves the library’s shared instance as it was', () => {
    sanitizeMessageHtml('<a href="https://ok.example">x</a>')
    expect(DOMPurify.sanitize('<a href="https://ok.example">x</a><p class="c">y</p>')).toBe(
      '<a href="https://ok.example">x</a><p class="c">y</p>',
    )
  })
})

describe('markForParsing', () => {
  const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html')
  // The giants full of handlers and links; the deep ones only slow the parser here.
  const { '2,000 links': links, 'many handlers': handlers } = hostileGiants()
  const GIANTS = [links, handlers]

  it('leaves no payload a handler or a base address for the parser to weigh', () => {
    for (const html of [...HOSTILE, ...GIANTS]) {
      const doc = parse(markForParsing(html))
      const named = [...doc.querySelectorAll('*')].flatMap((el) =>
        el.getAttributeNames().filter((a) => /^on/i.test(a)),
      )
      expect(named, html).toEqual([])
      expect(doc.querySelector('base[href]'), html).toBeNull()
    }
  })

  // prettier-ignore
  it.each([
    ['words that start like a handler', '<p>turn online "once" /only <b title="on one">onward</b></p>', '<p>turn online "once" /only <b title="on one">onward</b></p>'],
    ['code that sets one', '<pre><code class="language-html">&lt;img onerror=x&gt; onclick="go()"</code></pre>', '<pre><code class="language-html">&lt;img onerror=x&gt; onclick="go()"</code></pre>'],
    ['addresses and pills named alike', '<a href="https://ok.example/online">x</a> <a href="matrix:u/online:example.org">y</a>', `<a href="https://ok.example/online" ${REL}>x</a> ${pill('user', '@online:example.org', 'y')}`],
    ['a message that already holds the mark', '<p>\uE000 onclick</p><b onclick=x>b</b>', '<p>\uE000 onclick</p><b>b</b>'],
  ])('keeps %s as sent', (_case, html, expected) => {
    expect(sanitizeMessageHtml(html)).toBe(expected)
  })
})
