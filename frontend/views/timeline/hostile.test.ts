import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { isClampMark } from '@/views/message/codeClamp'
import MessageBody from './MessageBody.vue'
import { HOSTILE, HOSTILE_GROUPS, hostileGiants } from './hostile'
import { isRoomIdentifier, isUserId, permalinkTo } from './permalinks'
import { mentionLookup } from './plainText'
import { ALLOWED_URI, LINK_REL, sanitizeMessageHtml } from './sanitize'

const ME = '@me:example.org'
const mentions = mentionLookup(
  [
    { userId: ME, displayName: 'me' },
    { userId: '@alice:example.org', displayName: 'Alice' },
  ],
  [{ id: '!ops:example.org', name: 'ops', isDirect: false }],
  ME,
)

const FORBIDDEN_ELEMENTS =
  'script,iframe,object,embed,form,svg,math,style,img,template,noscript,base,link,meta,input,button,textarea,select,video,audio,frame,frameset'
// Every attribute a message element may carry; anything that loads (src,
// srcset, poster, data, action, background, ping, xlink:href) is absent.
const ALLOWED_ATTRIBUTES = new Set([
  'href',
  'title',
  'class',
  'target',
  'rel',
  'data-mx-color',
  'data-mx-bg-color',
  'data-pill',
  'data-pill-id',
  'data-pill-me',
])
const XHTML = 'http://www.w3.org/1999/xhtml'

/** What makes a rendered message unsafe; empty when it is inert. */
function violations(root: Element): string[] {
  const found: string[] = []
  for (const el of Array.from(root.querySelectorAll('*'))) {
    // The fold of long code blocks adds a button of ours.
    if (isClampMark(el)) continue
    const tag = el.localName
    if (el.namespaceURI !== XHTML) found.push(`foreign element ${tag}`)
    if (el.matches(FORBIDDEN_ELEMENTS)) found.push(`element ${tag}`)
    for (const { name, value } of Array.from(el.attributes)) {
      if (!ALLOWED_ATTRIBUTES.has(name)) found.push(`attribute ${name} on ${tag}`)
      if (name === 'href' && (tag !== 'a' || !ALLOWED_URI.test(value)))
        found.push(`href ${value.slice(0, 60)}`)
      if (name === 'class' && isClampMark(el, value)) continue
      if (name === 'class' && (tag !== 'code' || !/^language-\S+( language-\S+)*$/.test(value)))
        found.push(`class "${value}" on ${tag}`)
      if (name === 'target' && value !== '_blank') found.push(`target ${value}`)
      if (name === 'rel' && value !== LINK_REL) found.push(`rel ${value}`)
    }
    if (el.hasAttribute('data-pill')) {
      const id = el.getAttribute('data-pill-id') ?? ''
      if (!isUserId(id) && !isRoomIdentifier(id)) found.push(`pill id ${id}`)
      if (el.getAttribute('href') !== permalinkTo(id))
        found.push(`pill href ${el.getAttribute('href')}`)
    }
  }
  return found
}

/** Each rendering of a payload, inspected while it is still mounted. */
function inspect<T>(payload: string, look: (path: 'rich' | 'plain', root: Element) => T[]): T[] {
  const rich = mount(MessageBody, { props: { body: payload, formattedBody: payload, mentions } })
  const plain = mount(MessageBody, { props: { body: payload, linkify: true, mentions } })
  // The rich markup sits in a frame of the component's own; the plain
  // pieces are the root's children.
  const frame = (root: Element) => root.querySelector(':scope > .message-body__html') ?? root
  try {
    return [...look('rich', frame(rich.element)), ...look('plain', frame(plain.element))]
  } finally {
    rich.unmount()
    plain.unmount()
  }
}

/**
 * Sanitised markup must come out of a second parse unchanged (no mutation
 * when the browser reads it back) and sanitising it again changes nothing.
 */
function unstable(payload: string): string[] {
  const once = sanitizeMessageHtml(payload, { ownUserId: ME })
  const reparsed = document.createElement('div')
  reparsed.innerHTML = once
  const found: string[] = []
  if (reparsed.innerHTML !== once) found.push('changes when parsed again')
  if (sanitizeMessageHtml(once, { ownUserId: ME }) !== once) found.push('not a fixed point')
  return found
}

function problemsOf(payload: string): string[] {
  const found = inspect(payload, (path, root) => {
    const problems = violations(root).map((v) => `${path}: ${v}`)
    // The plain path shows every character as written, and nothing else.
    if (path === 'plain' && root.textContent !== payload) problems.push('plain text altered')
    return problems
  })
  return [...found, ...unstable(payload)]
}

describe('hostile message bodies', () => {
  it('holds a corpus worth the name', () => {
    expect(HOSTILE.length).toBeGreaterThanOrEqual(200)
  })

  it('the inspection itself catches what it looks for', () => {
    const probe = document.createElement('div')
    probe.innerHTML =
      '<img src="https://evil.example/x" onerror="x"><span class="modal">a</span><a href="javascript:x">b</a><svg></svg>'
    expect(violations(probe)).toEqual(
      expect.arrayContaining([
        'element img',
        'attribute onerror on img',
        'attribute src on img',
        'class "modal" on span',
        'href javascript:x',
        'foreign element svg',
      ]),
    )
  })

  it.each(Object.entries(HOSTILE_GROUPS))('%s render inert in both paths', (_group, payloads) => {
    const failures = payloads.flatMap((payload) =>
      problemsOf(payload).map((problem) => `${JSON.stringify(payload.slice(0, 120))}: ${problem}`),
    )
    expect(failures).toEqual([])
  })

  // jsdom parses several times slower than a browser, and more so on a busy
  // machine: these take seconds here, hence the long time allowed.
  it.each(Object.entries(hostileGiants()))(
    '%s renders inert',
    (_name, payload) => {
      expect(problemsOf(payload)).toEqual([])
    },
    30_000,
  )

  it('sanitises 100 KB in the time of a few plain parses', () => {
    const payload = hostileGiants()['100 KB of ordinary markup']
    const fastest = (work: () => unknown) =>
      Math.min(
        ...[1, 2, 3].map(() => {
          const started = performance.now()
          work()
          return performance.now() - started
        }),
      )
    const parseAlone = fastest(() => {
      const template = document.createElement('template')
      template.innerHTML = payload
      return template.innerHTML
    })
    // Parsing and writing out the markup is the floor; the sanitiser walks
    // it once more. Ten times that would mean work growing with the input
    // faster than it should.
    expect(fastest(() => sanitizeMessageHtml(payload))).toBeLessThan(10 * parseAlone)
  }, 30_000)

  it('keeps the content of a 100 KB message', () => {
    const payload = hostileGiants()['100 KB of ordinary markup']
    const copies = payload.split('<b>world</b>').length - 1
    const counts = inspect(payload, (path, root) =>
      path === 'rich'
        ? [root.querySelectorAll('b').length, root.querySelectorAll('code').length]
        : [],
    )
    expect(counts).toEqual([copies, copies])
  }, 30_000)
})
