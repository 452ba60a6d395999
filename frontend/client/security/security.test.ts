import { afterEach, describe, expect, it } from 'vitest'
import type { MatrixClient } from 'matrix-js-sdk'
import { encodeRecoveryKey } from 'matrix-js-sdk/lib/crypto-api/recovery-key'
import { cryptoStoreKey } from './cryptoStores'
import { decodeRecoveryInput, setupSecureBackup } from './security'
import { state } from '../core/state'

const key = Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 0xff)
const encoded = encodeRecoveryKey(key)!

function mutate(text: string, at: number): string {
  const alphabet = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'
  const chars = text.split('')
  const i = chars.findIndex((c, n) => n >= at && c !== ' ')
  chars[i] = alphabet[(alphabet.indexOf(chars[i]!) + 1) % alphabet.length]!
  return chars.join('')
}

describe('recovery key text', () => {
  it('is groups of four characters', () => {
    expect(encoded).toMatch(/^([1-9A-HJ-NP-Za-km-z]{4} )+[1-9A-HJ-NP-Za-km-z]{1,4}$/)
  })

  it.each([
    ['as written', encoded],
    ['without spaces', encoded.replace(/ /g, '')],
    ['with extra spaces', `  ${encoded.replace(/ /g, '   ')} `],
    ['over several lines', encoded.replace(/ /g, '\n')],
  ])('decodes %s to the same key', (_, text) => {
    expect([...decodeRecoveryInput(text)]).toEqual([...key])
  })

  it.each([
    ['a changed character', mutate(encoded, 20), 'Incorrect parity'],
    ['letters in the wrong case', encoded.toLowerCase(), /Incorrect|Non-base58/],
    ['another prefix', encodeWith([0x8b, 0x02]), 'Incorrect prefix'],
    ['a short key', encodeWith([0x8b, 0x01], 31), 'Incorrect length'],
  ])('rejects %s', (_, text, message) => {
    expect(() => decodeRecoveryInput(text)).toThrow(message)
  })
})

/** Builds a well-formed (parity-correct) code with a chosen prefix and key length. */
function encodeWith(prefix: number[], length = 32): string {
  const bytes = [...prefix, ...key.slice(0, length)]
  const parity = bytes.reduce((p, b) => p ^ b, 0)
  return base58([...bytes, parity])
}

function base58(bytes: number[]): string {
  const alphabet = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'
  let n = BigInt('0x' + bytes.map((b) => b.toString(16).padStart(2, '0')).join(''))
  let out = ''
  while (n > 0n) {
    out = alphabet[Number(n % 58n)] + out
    n /= 58n
  }
  for (const b of bytes) {
    if (b !== 0) break
    out = '1' + out
  }
  return out
}

describe('starting the engine again for set-up', () => {
  afterEach(() => {
    state.client = null
    state.session = null
  })

  it('opens the account’s store with the key it was created with', async () => {
    const created = await cryptoStoreKey('acct-1')
    expect(created).toBeInstanceOf(Uint8Array)
    const calls: Record<string, unknown>[] = []
    state.session = {
      homeserver: 'https://hs.example',
      userId: '@a:hs.example',
      accessToken: 't',
      cryptoPrefix: 'acct-1',
    }
    // The engine still does not come up: set-up must fail with a clear error,
    // after trying the right store.
    state.client = {
      getCrypto: () => undefined,
      initRustCrypto: async (opts: Record<string, unknown>) => {
        calls.push(opts)
        throw new Error('engine failed')
      },
    } as unknown as MatrixClient
    await expect(setupSecureBackup('pw')).rejects.toThrow()
    expect(calls).toHaveLength(1)
    expect(calls[0]).toMatchObject({ useIndexedDB: true, cryptoDatabasePrefix: 'acct-1' })
    expect(calls[0]!.storageKey).toEqual(created)
  })
})
