import { createCipheriv, createHash } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { decryptAttachment, encryptAttachment, fromBase64, toBase64 } from './mediaCrypto'

const bytesOf = (n: number, seed = 1) => Uint8Array.from({ length: n }, (_, i) => (i * seed) % 251)
const buf = (b: Uint8Array) => b.slice().buffer

/** Encrypts with Node's AES-CTR, which counts over the whole 128-bit block. */
function nodeCtr(key: Uint8Array, iv: Uint8Array, plain: Uint8Array): Uint8Array {
  const cipher = createCipheriv('aes-256-ctr', key, iv)
  return new Uint8Array(Buffer.concat([cipher.update(plain), cipher.final()]))
}

function recordFor(key: Uint8Array, iv: Uint8Array, cipher: Uint8Array, v?: string) {
  return {
    ...(v === undefined ? {} : { v }),
    key: { kty: 'oct', alg: 'A256CTR', k: Buffer.from(key).toString('base64url'), ext: true },
    iv: toBase64(iv),
    hashes: { sha256: createHash('sha256').update(cipher).digest('base64').replace(/=+$/, '') },
  }
}

describe('encryptAttachment', () => {
  it('produces a v2 record that an independent AES-CTR implementation can open', async () => {
    const plain = bytesOf(70_000, 7)
    const { data, info } = await encryptAttachment(buf(plain))
    const cipher = new Uint8Array(data)

    expect(cipher.length).toBe(plain.length)
    expect(Buffer.from(cipher).equals(Buffer.from(plain))).toBe(false)
    expect(info).toMatchObject({
      v: 'v2',
      key: { kty: 'oct', alg: 'A256CTR', ext: true, key_ops: ['encrypt', 'decrypt'] },
    })
    const iv = fromBase64(info.iv)
    expect(iv.length).toBe(16)
    expect([...iv.subarray(8)]).toEqual([0, 0, 0, 0, 0, 0, 0, 0])
    for (const value of [info.iv, info.hashes.sha256]) expect(value).not.toMatch(/=/)
    expect(info.hashes.sha256).toBe(
      createHash('sha256').update(cipher).digest('base64').replace(/=+$/, ''),
    )

    const key = Buffer.from(info.key.k!, 'base64url')
    expect(Buffer.from(nodeCtr(key, iv, cipher)).equals(Buffer.from(plain))).toBe(true)
  })

  it('gives every file its own key and counter block', async () => {
    const a = await encryptAttachment(buf(bytesOf(32)))
    const b = await encryptAttachment(buf(bytesOf(32)))
    expect(a.info.key.k).not.toBe(b.info.key.k)
    expect(a.info.iv).not.toBe(b.info.iv)
  })
})

describe('decryptAttachment', () => {
  const key = bytesOf(32, 3)
  // The lower half at its maximum: the second block's counter overflows it,
  // which is exactly where a 64-bit and a 128-bit counter part ways.
  const iv = Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8, 255, 255, 255, 255, 255, 255, 255, 255])
  const plain = bytesOf(32, 5)
  const cipher128 = nodeCtr(key, iv, plain)

  it('opens a file without a version with the full-block counter', async () => {
    const out = new Uint8Array(
      await decryptAttachment(buf(cipher128), recordFor(key, iv, cipher128)),
    )
    expect([...out]).toEqual([...plain])
  })

  it('counts over the lower half only for v2', async () => {
    const record = recordFor(key, iv, cipher128, 'v2')
    const out = new Uint8Array(await decryptAttachment(buf(cipher128), record))
    expect([...out.subarray(0, 16)]).toEqual([...plain.subarray(0, 16)])
    expect([...out.subarray(16)]).not.toEqual([...plain.subarray(16)])
  })

  it('round-trips its own encryption', async () => {
    const original = bytesOf(1000, 11)
    const { data, info } = await encryptAttachment(buf(original))
    const out = new Uint8Array(await decryptAttachment(data, { ...info, url: 'mxc://x/y' }))
    expect([...out]).toEqual([...original])
  })

  const good = recordFor(key, iv, cipher128, 'v1')
  it.each([
    [
      'no key',
      { ...good, key: undefined },
      'Invalid info. Missing info.key, info.iv or info.hashes.sha256 key',
    ],
    [
      'no iv',
      { ...good, iv: 7 },
      'Invalid info. Missing info.key, info.iv or info.hashes.sha256 key',
    ],
    [
      'no hash',
      { ...good, hashes: {} },
      'Invalid info. Missing info.key, info.iv or info.hashes.sha256 key',
    ],
    ['not a record', 'file', 'Invalid info. Missing info.key, info.iv or info.hashes.sha256 key'],
    ['a version from the future', { ...good, v: 'v3' }, 'Unsupported protocol version: v3'],
    [
      'a hash of other bytes',
      { ...good, hashes: { sha256: toBase64(bytesOf(32)) } },
      'Mismatched SHA-256 digest',
    ],
  ])('refuses %s', async (_, record, message) => {
    await expect(decryptAttachment(buf(cipher128), record)).rejects.toThrow(message)
  })

  it('refuses a file changed after upload', async () => {
    const tampered = cipher128.slice()
    tampered[3]! ^= 1
    await expect(decryptAttachment(buf(tampered), good)).rejects.toThrow(
      'Mismatched SHA-256 digest',
    )
  })
})
