// Attachment encryption in the Matrix encrypted-file format. Files in
// encrypted rooms are encrypted here before upload, so the homeserver only
// ever stores ciphertext; the key travels inside the (Megolm-encrypted) event.

/** The `file` record of an encrypted attachment, minus the content URI. */
export interface EncryptedFileInfo {
  v: string
  key: JsonWebKey
  iv: string
  hashes: { sha256: string }
}

const CTR = 'AES-CTR'
const V2 = 'v2'

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle
  if (!s) throw new Error('Web Crypto unavailable')
  return s
}

/**
 * Copies into a fresh buffer: Web Crypto refuses views over shared memory, and
 * the copy keeps the caller's array out of reach of later changes.
 */
function buffer(bytes: Uint8Array): ArrayBuffer {
  const copy = new Uint8Array(bytes.byteLength)
  copy.set(bytes)
  return copy.buffer
}

// Built in slices: spreading a whole file into one call overflows the stack.
export function toBase64(bytes: Uint8Array, padded = false): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  }
  const encoded = btoa(binary)
  return padded ? encoded : encoded.replace(/=+$/, '')
}

/** Accepts padded, unpadded and URL-safe forms, since other clients differ. */
export function fromBase64(text: string): Uint8Array {
  const standard = text.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '')
  const binary = atob(standard + '='.repeat((4 - (standard.length % 4)) % 4))
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

async function sha256(data: ArrayBuffer): Promise<string> {
  return toBase64(new Uint8Array(await subtle().digest('SHA-256', data)))
}

export async function encryptAttachment(
  plain: ArrayBuffer,
): Promise<{ data: ArrayBuffer; info: EncryptedFileInfo }> {
  const key = await subtle().generateKey({ name: CTR, length: 256 }, true, ['encrypt', 'decrypt'])
  // Only the top half is random: the bottom half is the block counter, which
  // starts at zero so no file can wrap it into the random half.
  const iv = new Uint8Array(16)
  globalThis.crypto.getRandomValues(iv.subarray(0, 8))
  const data = await subtle().encrypt({ name: CTR, counter: buffer(iv), length: 64 }, key, plain)
  return {
    data,
    info: {
      v: V2,
      key: await subtle().exportKey('jwk', key),
      iv: toBase64(iv),
      hashes: { sha256: await sha256(data) },
    },
  }
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null
}

/**
 * Checks and decrypts a downloaded attachment. The record comes from another
 * user's event, so nothing in it is trusted: the digest is checked before any
 * byte is decrypted, so a swapped or damaged file shows nothing.
 */
export async function decryptAttachment(data: ArrayBuffer, file: unknown): Promise<ArrayBuffer> {
  const info = record(file)
  const key = record(info?.key)
  const iv = info?.iv
  const hash = record(info?.hashes)?.sha256
  if (!info || !key || typeof iv !== 'string' || typeof hash !== 'string') {
    throw new Error('Invalid info. Missing info.key, info.iv or info.hashes.sha256 key')
  }
  const v = info.v
  if (v !== undefined && v !== 'v1' && v !== 'v2') {
    throw new Error(`Unsupported protocol version: ${String(v)}`)
  }
  if ((await sha256(data)) !== hash.replace(/=+$/, '')) throw new Error('Mismatched SHA-256 digest')
  const cryptoKey = await subtle().importKey('jwk', key as JsonWebKey, { name: CTR }, false, [
    'decrypt',
  ])
  // The oldest files (no version) counted over the whole block; later ones
  // over the lower half only.
  const length = v === undefined ? 128 : 64
  return subtle().decrypt({ name: CTR, counter: buffer(fromBase64(iv)), length }, cryptoKey, data)
}
