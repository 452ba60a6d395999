import { describe, expect, it } from 'vitest'
import {
  analyticsOrigin,
  documentPolicy,
  headerPolicy,
  inlineScripts,
  policyOfDocument,
  scriptHash,
  withPolicyMeta,
} from './contentPolicy'

// SHA-256 digests worked out apart from this code, so a wrong digest or
// encoding cannot pass by agreeing with itself.
const HASH_OF = {
  'window.x = 1': "'sha256-TRQHTtKk2Jz9TNrGZb+BnTJZb+vLVfeW/a0aaZ7avUM='",
  '\n  {"a": 1}\n': "'sha256-kpsJ4/rvEUtQmV4ce2yt/CAtzBb4LK5L8vCPlKx+dPg='",
  'a\nb\n': "'sha256-kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI='",
}

const directive = (policy: string, name: string) =>
  policy.split('; ').find((d) => d === name || d.startsWith(`${name} `))

describe('inline script hashes', () => {
  it.each([
    ['a classic script', '<script>window.x = 1</script>', [HASH_OF['window.x = 1']]],
    [
      'a JSON-LD block, exactly as written',
      '<script type="application/ld+json">\n  {"a": 1}\n</script>',
      [HASH_OF['\n  {"a": 1}\n']],
    ],
    [
      'CR LF line ends, as the browser parses them',
      '<script>a\r\nb\r</script>',
      [HASH_OF['a\nb\n']],
    ],
    ['nothing for a script file', '<script type="module" crossorigin src="/a.js"></script>', []],
    [
      'a script whose only address is a data attribute',
      '<script data-src="/a.js">window.x = 1</script>',
      [HASH_OF['window.x = 1']],
    ],
    [
      'one for a script written twice, in any case of tag',
      '<SCRIPT>window.x = 1</SCRIPT><script>window.x = 1</script >',
      [HASH_OF['window.x = 1']],
    ],
  ])('allows %s', (_, body, hashes) => {
    const html = `<!doctype html><html><head><meta charset="UTF-8" />${body}</head></html>`
    const policy = documentPolicy({ inlineScripts: inlineScripts(html) })
    expect(directive(policy, 'script-src')).toBe(
      ["script-src 'self' 'wasm-unsafe-eval'", ...hashes].join(' '),
    )
  })

  it('hashes the text as given', () => {
    expect(scriptHash('window.x = 1')).toBe(HASH_OF['window.x = 1'])
  })
})

describe('analytics origin', () => {
  it.each([
    ['an https URL', 'https://stats.velmo.chat/script.js', 'https://stats.velmo.chat'],
    [
      'a port of its own',
      'https://stats.example.org:8443/u/s.js',
      'https://stats.example.org:8443',
    ],
    [
      'the default port and capitals',
      'https://Stats.Example.ORG:443/s.js',
      'https://stats.example.org',
    ],
    ['an international name', 'https://bücher.example/s.js', 'https://xn--bcher-kva.example'],
    ['credentials left out', 'https://user:pw@stats.example.org/s.js', 'https://stats.example.org'],
    ['plain http', 'http://stats.example.org/s.js', null],
    ['a relative address', '/stats/script.js', null],
    ['a script URL', 'javascript:alert(1)', null],
    ['a data URL', 'data:text/javascript,alert(1)', null],
    ['a host that would end the directive', 'https://stats.example;script-src/s.js', null],
    ['a host that would add a source', "https://a'unsafe-eval'.example/s.js", null],
    ['a wildcard host', 'https://*.example.org/s.js', null],
    ['an empty value', '', null],
    ['no value', undefined, null],
  ])('%s', (_, url, origin) => {
    expect(analyticsOrigin(url)).toBe(origin)
    const policy = documentPolicy({ inlineScripts: [], analyticsScriptUrl: url })
    const bare = documentPolicy({ inlineScripts: [] })
    if (origin === null) {
      expect(policy).toBe(bare)
    } else {
      // Scripts from there, and its page-view reports back to it; no other
      // directive learns of it.
      expect(directive(policy, 'script-src')).toBe(`${directive(bare, 'script-src')} ${origin}`)
      expect(directive(policy, 'connect-src')).toBe(`${directive(bare, 'connect-src')} ${origin}`)
      expect(policy.split(origin).length - 1).toBe(2)
    }
  })
})

describe('the policy', () => {
  const policy = documentPolicy({
    inlineScripts: ['window.x = 1'],
    analyticsScriptUrl: 'https://stats.velmo.chat/script.js',
  })

  it.each([
    ['default-src', "default-src 'self'"],
    ['object-src', "object-src 'none'"],
    ['base-uri', "base-uri 'none'"],
    ['form-action', "form-action 'self'"],
    ['worker-src', "worker-src 'self'"],
    ['style-src', "style-src 'self' 'unsafe-inline'"],
    [
      'connect-src',
      "connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:* https://stats.velmo.chat",
    ],
  ])('sets %s', (name, expected) => {
    expect(directive(policy, name)).toBe(expected)
    expect(directive(headerPolicy(policy), name)).toBe(expected)
  })

  it('forbids framing in the header only, where browsers obey it', () => {
    expect(directive(policy, 'frame-ancestors')).toBeUndefined()
    expect(headerPolicy(policy)).toBe(`${policy}; frame-ancestors 'self'`)
  })

  it.each(["'unsafe-inline'", "'unsafe-eval'", "'strict-dynamic'", 'blob:', 'data:', 'https:'])(
    'lets no script run from %s',
    (source) => {
      expect(directive(policy, 'script-src')!.split(' ')).not.toContain(source)
    },
  )
})

describe('the policy in the document', () => {
  const html = [
    '<!doctype html>',
    '<html lang="en">',
    '  <head>',
    '    <meta charset="UTF-8" />',
    '    <title>T</title>',
    '    <script type="application/ld+json">{"a": 1}</script>',
    '  </head>',
    '</html>',
  ].join('\n')

  it('comes right after the character set, before every script, and reads back whole', () => {
    const policy = documentPolicy({ inlineScripts: inlineScripts(html) })
    const built = withPolicyMeta(html, policy)
    expect(built.indexOf('http-equiv="Content-Security-Policy"')).toBeGreaterThan(
      built.indexOf('<meta charset="UTF-8" />'),
    )
    expect(built.indexOf('http-equiv')).toBeLessThan(built.indexOf('<title>'))
    expect(policyOfDocument(built)).toBe(policy)
    // The meta is no script: the policy of the built file is the one it carries.
    expect(documentPolicy({ inlineScripts: inlineScripts(built) })).toBe(policy)
  })

  it('reads back a policy with characters that need escaping', () => {
    const policy = `default-src 'self' "x" & y`
    expect(policyOfDocument(withPolicyMeta(html, policy))).toBe(policy)
  })

  it('goes right after <head> in a document without a character set', () => {
    const built = withPolicyMeta(html.replace('<meta charset="UTF-8" />', ''), 'p')
    expect(built).toMatch(/<head>\n\s*<meta http-equiv="Content-Security-Policy" content="p" \/>/)
  })

  it.each([
    ['without a head', '<p>no head</p>', /no <head>/],
    [
      'with a script before the character set',
      html.replace('<meta charset', '<script>window.x = 1</script><meta charset'),
      /script comes before/,
    ],
  ])('cannot be placed in a document %s', (_, doc, refusal) => {
    expect(() => withPolicyMeta(doc, 'p')).toThrow(refusal)
  })

  it('is missing from a document built without it', () => {
    expect(policyOfDocument(html)).toBeNull()
  })
})
