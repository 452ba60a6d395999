// The content security policy of the hosted web build, as strict as the one
// the desktop shell sends: scripts come only from the site itself, from the
// inline scripts the build wrote (each allowed by its hash), and from the
// sign-in screen's analytics origin, so anything injected at run time is
// refused. The build writes it into the index as a <meta>, which reaches the
// browser from any host that serves the files; our preview server also sends
// it as a header, the only form that can forbid framing. The header is made
// from the meta of the built file, so the two cannot disagree.
import { createHash } from 'node:crypto'

/** What the policy depends on, all known once the index is built. */
export interface PolicyInputs {
  /** The text of each inline script of the built document. */
  inlineScripts: readonly string[]
  /** The sign-in screen's analytics script, from the build settings. */
  analyticsScriptUrl?: string
}

// Directives a <meta> policy is not allowed to carry (the browser ignores them
// there, with a warning), so they are only ever sent as a header. The app may
// be framed by its own pages only: the phone preview shows it in a frame, and
// no other site may dress it up.
const HEADER_ONLY = ["frame-ancestors 'self'"]

// Homeservers and call services may be anywhere over TLS. Plain HTTP and WS are
// allowed on loopback only, for a homeserver on the developer's machine and for
// the tests' Synapse, LiveKit and focus service.
const LOOPBACK = [
  'http://127.0.0.1:*',
  'ws://127.0.0.1:*',
  'http://localhost:*',
  'ws://localhost:*',
]

/** The policy's source expression for one inline script. */
export function scriptHash(text: string): string {
  // The browser hashes the text the HTML parser made of the file, in which
  // every CR LF and lone CR became LF; a file saved with other line ends must
  // still be allowed to run its own scripts.
  const parsed = text.replace(/\r\n?/g, '\n')
  return `'sha256-${createHash('sha256').update(parsed, 'utf8').digest('base64')}'`
}

const SCRIPT = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi
const HAS_SRC = /(?:^|\s)src\s*=/i

/**
 * The text of every inline script of a document, exactly as it stands between
 * the tags. Data blocks such as the JSON-LD description count too, as they do
 * for the desktop shell: the policy names every inline block the build wrote,
 * whatever its type.
 */
export function inlineScripts(html: string): string[] {
  const found: string[] = []
  for (const [, attributes = '', text = ''] of html.matchAll(SCRIPT)) {
    if (!HAS_SRC.test(attributes)) found.push(text)
  }
  return found
}

// A host name of letters, digits, dots and hyphens (the URL parser has already
// lower-cased it and turned international names into their ASCII form). The
// parser lets through characters such as ';' and ',' that would end a
// directive or a source list, so anything else is refused.
const PLAIN_HOST = /^[a-z0-9-]+(\.[a-z0-9-]+)*$/

/**
 * The origin the analytics script is loaded from, or null when the address is
 * not an absolute https URL on a plain host: such an address adds nothing to
 * the policy (a relative one is covered by 'self' already).
 */
export function analyticsOrigin(url: string | undefined): string | null {
  let parsed: URL
  try {
    parsed = new URL(url ?? '')
  } catch {
    return null
  }
  if (parsed.protocol !== 'https:' || !PLAIN_HOST.test(parsed.hostname)) return null
  return parsed.origin
}

/** The policy a document carries in its <meta>: every directive but the header-only ones. */
export function documentPolicy({ inlineScripts, analyticsScriptUrl }: PolicyInputs): string {
  const analytics = analyticsOrigin(analyticsScriptUrl)
  const hashes = [...new Set(inlineScripts.map(scriptHash))]
  const analyticsSources = analytics ? [analytics] : []
  return [
    "default-src 'self'",
    // The crypto engine compiles its WebAssembly module.
    ["script-src 'self' 'wasm-unsafe-eval'", ...hashes, ...analyticsSources].join(' '),
    // Components set inline styles, and the editor adds a <style> element.
    "style-src 'self' 'unsafe-inline'",
    // Media is fetched with the access token and shown from blob: or data: URLs.
    "img-src 'self' data: blob: https:",
    "media-src 'self' blob: https:",
    "font-src 'self' data:",
    // The analytics script reports its page view to the origin it came from.
    ["connect-src 'self' https: wss:", ...LOOPBACK, ...analyticsSources].join(' '),
    // The call-encryption worker is a file of the build.
    "worker-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'self'",
  ].join('; ')
}

/** The policy as a response header: the document's, plus what only a header can carry. */
export function headerPolicy(documentPolicy: string): string {
  return [documentPolicy, ...HEADER_ONLY].join('; ')
}

const escapeAttribute = (value: string) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;')
const unescapeAttribute = (value: string) => value.replace(/&quot;/g, '"').replace(/&amp;/g, '&')

/**
 * The document with the policy as a <meta>, placed right after the character
 * set and so before any script: a <meta> policy governs only what follows it.
 */
export function withPolicyMeta(html: string, policy: string): string {
  const meta = `\n    <meta http-equiv="Content-Security-Policy" content="${escapeAttribute(policy)}" />`
  const anchor = /<meta\s+charset\s*=[^>]*>/i.exec(html) ?? /<head\b[^>]*>/i.exec(html)
  if (!anchor) throw new Error('The document has no <head> to carry its content security policy')
  const at = anchor.index + anchor[0].length
  const firstScript = html.search(/<script\b/i)
  if (firstScript !== -1 && firstScript < at)
    throw new Error('A script comes before the place of the content security policy')
  return html.slice(0, at) + meta + html.slice(at)
}

const META = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i

/** The policy a built document carries in its <meta>, or null when it carries none. */
export function policyOfDocument(html: string): string | null {
  const found = META.exec(html)
  return found ? unescapeAttribute(found[1]!) : null
}
