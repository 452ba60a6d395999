import { describe, expect, it } from 'vitest'
import { resolveHomeserverUrl, workspaceFieldValue } from './workspace'
import { deviceDisplayName } from './deviceName'
import { normaliseScale, zoomStep } from './theme'
import { isConsoleNoise } from './consoleFilter'

const D = 'example.team'

describe('workspace rule', () => {
  it.each([
    ['  Acme  ', `https://acme.${D}`],
    ['my-team2', `https://my-team2.${D}`],
    ['localhost', 'https://localhost'],
    ['LocalHost', 'https://LocalHost'],
    ['matrix.example.org/', 'https://matrix.example.org'],
    ['matrix.example.org///', 'https://matrix.example.org'],
    ['http://127.0.0.1:8008', 'http://127.0.0.1:8008'],
    ['HTTPS://Server.Example/', 'HTTPS://Server.Example'],
    ['127.0.0.1:8008', 'https://127.0.0.1:8008'],
    ['acme_team', 'https://acme_team'],
  ])('%j resolves to %j', (input, expected) => {
    expect(resolveHomeserverUrl(input, D)).toBe(expected)
  })

  it.each([
    [`https://Acme.${D}/`, 'acme'],
    [`acme.${D}`, 'acme'],
    [`http://ACME.${D.toUpperCase()}`, 'acme'],
    [`https://a.b.${D}`, `https://a.b.${D}`],
    ['https://matrix.example.org', 'https://matrix.example.org'],
    [`https://acme.${D}.evil.org`, `https://acme.${D}.evil.org`],
    [`https://acmeXexample.team`, `https://acmeXexample.team`],
  ])('reverse rule turns %j into %j', (value, expected) => {
    expect(workspaceFieldValue(value, D)).toBe(expected)
  })
})

describe('device display name', () => {
  const UA = {
    windowsEdge:
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36 Edg/130.0',
    linuxFirefox: 'Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0',
    macSafari:
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15',
    iphone:
      'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
    androidChrome:
      'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Mobile Safari/537.36',
    opera:
      'Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36 OPR/115.0',
    webkitgtk: 'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  }
  it.each([
    [UA.windowsEdge, true, 'Velmo Chat Windows'],
    [UA.webkitgtk, true, 'Velmo Chat Linux'],
    ['', true, 'Velmo Chat Unknown'],
    [UA.linuxFirefox, false, 'Velmo Chat Web · Firefox on Linux'],
    [UA.windowsEdge, false, 'Velmo Chat Web · Edge on Windows'],
    [UA.macSafari, false, 'Velmo Chat Web · Safari on macOS'],
    [UA.iphone, false, 'Velmo Chat Web · Safari on iOS'],
    [UA.androidChrome, false, 'Velmo Chat Web · Chrome on Android'],
    [UA.opera, false, 'Velmo Chat Web · Opera on Windows'],
    ['curl/8', false, 'Velmo Chat Web · Browser on Unknown'],
  ])('%s (desktop %s) → %s', (agent, desktop, expected) => {
    expect(deviceDisplayName(agent, desktop)).toBe(expected)
  })
})

describe('zoom', () => {
  it.each([
    ['0', 1],
    ['abc', 1],
    ['-1', 1],
    ['Infinity', 1],
    ['2', 1.4],
    ['0.5', 0.8],
    ['1.2', 1.2],
  ])('stored scale %j is applied as %d', (stored, expected) => {
    expect(normaliseScale(stored)).toBe(expected)
  })

  it.each([
    [1, 1, 1.15],
    [1.15, 1, 1.3],
    [1.3, 1, 1.3],
    [1.3, -1, 1.15],
    [0.9, -1, 0.9],
    [1.2, 1, 1.3], // nearest step of 1.2 is 1.15
    [0.8, 1, 1],
    [0.95, 1, 1], // a tie between 0.9 and 1 takes the lower step
    [1.075, -1, 0.9], // likewise between 1 and 1.15
    [1.4, -1, 1.15],
  ] as const)('from %d one step %d gives %d', (current, direction, expected) => {
    expect(zoomStep(current, direction)).toBe(expected)
  })
})

describe('console noise', () => {
  it.each([
    ['Downloading Rust crypto library', true],
    ['FetchHttpApi: --> GET /sync', true],
    ['Got room state event for unknown room !x', true],
    ['no cross-signing identity found', true],
    ['No Key Backup Present', true],
    ['[chat] refresh failed', false],
    ['Cross is signing identity', false],
  ])('%j is noise: %s', (line, noise) => {
    expect(isConsoleNoise(line)).toBe(noise)
  })

  it('passes through calls whose first argument is not text', () => {
    expect(isConsoleNoise(new Error('FetchHttpApi'))).toBe(false)
  })
})
