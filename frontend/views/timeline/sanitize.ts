import createPurifier, { type Config, type DOMPurify } from 'dompurify'
import { parsePermalink, permalinkTo } from './permalinks'

export const ALLOWED_TAGS = [
  'a', 'b', 'strong', 'i', 'em', 'u', 'del', 's', 'strike', 'code', 'pre', 'blockquote',
  'br', 'p', 'span', 'ul', 'ol', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr',
] // prettier-ignore
export const ALLOWED_ATTRIBUTES = ['href', 'title', 'class', 'data-mx-color', 'data-mx-bg-color']
export const ALLOWED_URI = /^(?:https?|mailto|matrix):/i
export const LINK_REL = 'noopener noreferrer nofollow'

const CONFIG: Config & { RETURN_DOM: true } = {
  ALLOWED_TAGS,
  ALLOWED_ATTR: ALLOWED_ATTRIBUTES,
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  FORBID_TAGS: ['style', 'script', 'iframe', 'object', 'embed', 'svg', 'img', 'form', 'math'],
  FORBID_ATTR: ['style'],
  // A reply's quoted fallback is shown by the list from the reply relation;
  // keeping its text would show the quote twice.
  ADD_FORBID_CONTENTS: ['mx-reply'],
  // Values of attributes not on this list must pass the link check; the
  // colours are checked as colours instead.
  ADD_URI_SAFE_ATTR: ['data-mx-color', 'data-mx-bg-color'],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  RETURN_DOM: true,
}

// A sender could otherwise dress a message in the app's own classes (an
// overlay, a fake dialog); highlighters only need the language of a block.
const CODE_LANGUAGE = /^language-[A-Za-z0-9_+#.-]{1,40}$/
const COLOUR = /^#[0-9A-Fa-f]{6}$/

function restrictAttribute(
  node: Element,
  event: { attrName: string; attrValue: string; keepAttr: boolean },
) {
  const tag = node.nodeName.toLowerCase()
  switch (event.attrName) {
    case 'class': {
      const languages =
        tag === 'code' ? event.attrValue.split(/\s+/).filter((c) => CODE_LANGUAGE.test(c)) : []
      if (languages.length === 0) event.keepAttr = false
      else event.attrValue = languages.join(' ')
      break
    }
    case 'href':
      if (tag !== 'a') event.keepAttr = false
      break
    case 'data-mx-color':
    case 'data-mx-bg-color':
      if (!COLOUR.test(event.attrValue)) event.keepAttr = false
      break
  }
}

function forceSafeLink(node: Element) {
  if (node.nodeName.toLowerCase() !== 'a') return
  node.setAttribute('target', '_blank')
  node.setAttribute('rel', LINK_REL)
}

// One instance of our own, so these hooks never reach another use of the
// library in the page; created on first use because it needs the window.
let purifier: DOMPurify | null = null

function ownPurifier(): DOMPurify | null {
  if (purifier) return purifier
  if (typeof window === 'undefined') return null
  const instance = createPurifier(window)
  if (!instance.isSupported) return null
  instance.addHook('uponSanitizeAttribute', restrictAttribute)
  instance.addHook('afterSanitizeAttributes', forceSafeLink)
  // Set once: passed with each call, the settings would be read and copied
  // again for every message put on the screen.
  instance.setConfig(CONFIG)
  purifier = instance
  return purifier
}

// Chromium weighs an event handler attribute, and a base address, against
// the page's policy as soon as it parses one, even into the inert document
// the sanitiser reads from: every hostile message would be reported as a
// refusal, flooding the console and any report a policy sends. A mark put
// before each word that could be read as such an attribute turns it into a
// name no browser acts on, wherever the parser happens to read it (which
// takes the parser's whole state to tell); the sanitiser drops those names
// with every other unknown one, and the mark is taken out of what remains.
// The sanitiser is still what makes the markup safe.
const MARK = '\uE000'
const HANDLER_NAME = /(?<=[\s/"'])(?=on[a-z])/gi
const BASE_ADDRESS = /(?<=<base[\s/](?:[^>]*[\s/"'])?)(?=href)/gi

/** The markup with every word that could name a handler or a base address marked. */
export function markForParsing(html: string): string {
  // Markup that already holds the mark is left as it is, so that taking the
  // marks out gives back exactly what was sent.
  if (html.includes(MARK)) return html
  return html.replace(HANDLER_NAME, MARK).replace(BASE_ADDRESS, MARK)
}

/** Takes the marks out of the text and attribute values left after sanitising. */
function unmark(root: Element): void {
  const texts = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node = texts.nextNode(); node; node = texts.nextNode())
    if (node.nodeValue?.includes(MARK)) node.nodeValue = node.nodeValue.replaceAll(MARK, '')
  for (const element of Array.from(root.querySelectorAll('*')))
    for (const name of element.getAttributeNames()) {
      const value = element.getAttribute(name) ?? ''
      if (value.includes(MARK)) element.setAttribute(name, value.replaceAll(MARK, ''))
    }
}

export interface SanitizeOptions {
  /** The reader, whose own pills are marked so they stand out. */
  ownUserId?: string
}

/**
 * Links to a user or a room become pills: the address is rebuilt from the
 * checked identifier and the content flattened to text, so a forged pill
 * carries neither markup nor an address of the sender's choosing.
 */
function makePills(root: Element, ownUserId: string | undefined) {
  for (const link of Array.from(root.querySelectorAll('a[href]'))) {
    const target = parsePermalink(link.getAttribute('href') ?? '')
    if (!target || target.event) continue
    const text = (link.textContent ?? '').trim() || target.id
    link.replaceChildren(text)
    link.removeAttribute('title')
    link.setAttribute('href', permalinkTo(target.id))
    link.setAttribute('data-pill', target.kind)
    link.setAttribute('data-pill-id', target.id)
    if (target.kind === 'user' && target.id === ownUserId) link.setAttribute('data-pill-me', '')
  }
}

/**
 * The HTML of a message, safe to insert: only the allowed tags, attributes
 * and link schemes survive; every link opens in a new window without opener
 * or referrer. Empty when nothing is left or no sanitiser can run here: the
 * caller then shows the plain body instead.
 */
export function sanitizeMessageHtml(html: string, opts: SanitizeOptions = {}): string {
  const instance = ownPurifier()
  if (!instance) return ''
  try {
    const marked = markForParsing(html)
    // Returns an element: the settings given to setConfig ask for one.
    const body = instance.sanitize(marked) as unknown as Element
    if (marked !== html) unmark(body)
    makePills(body, opts.ownUserId)
    return body.innerHTML
  } catch {
    return ''
  }
}
