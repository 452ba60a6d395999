// How big a message is once it leaves: homeservers refuse any event over
// 64 KiB, counted on the whole event as it is stored (the content plus what
// the server wraps round it), and an encrypted message is its content as
// Base64 ciphertext, a third larger. A refused message would fail only after
// the composer had let go of it, so its size is checked before it is sent.

/** The largest event a homeserver accepts, in bytes of its JSON. */
export const MAX_EVENT_BYTES = 65_536

/** What the server adds to every event: ids, timestamps, hashes, signatures, references. */
export const ENVELOPE_BYTES = 4_096

/**
 * Room kept for a reply or thread relation added to measured text (an event
 * id is under 100 bytes; a relation with a fallback reply stays far below this).
 */
export const RELATION_BYTES = 512

/** The encrypted record's own fields (algorithm, keys, session and device ids). */
const ENCRYPTED_RECORD_BYTES = 512
/** Cipher padding, its header and its signature inside the Base64 text. */
const CIPHER_OVERHEAD_BYTES = 128

const encoder = new TextEncoder()

export const utf8Bytes = (text: string): number => encoder.encode(text).length

/** The bytes of the event's content as sent, estimated from above for an encrypted room. */
export function wireBytes(content: object, encrypted: boolean, roomId = ''): number {
  const plain = utf8Bytes(JSON.stringify(content))
  if (!encrypted) return plain
  // The ciphertext wraps the event type and room id round the content.
  const payload = plain + utf8Bytes(roomId) + 64 + CIPHER_OVERHEAD_BYTES
  return Math.ceil(payload / 3) * 4 + ENCRYPTED_RECORD_BYTES
}

/** Whether content of this many bytes, with the server's envelope, fits in one event. */
export const fitsInEvent = (bytes: number): boolean => bytes + ENVELOPE_BYTES <= MAX_EVENT_BYTES

/** A message its server would refuse for its size; nothing of it was sent. */
export class MessageTooLargeError extends Error {
  readonly errcode = 'M_TOO_LARGE'

  constructor(readonly bytes: number) {
    super(`Message too large: ${bytes} bytes`)
    this.name = 'MessageTooLargeError'
  }
}

export function assertFitsInEvent(content: object, encrypted: boolean, roomId: string): void {
  const bytes = wireBytes(content, encrypted, roomId)
  if (!fitsInEvent(bytes)) throw new MessageTooLargeError(bytes)
}
