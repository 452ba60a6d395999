import { BaseKeyProvider } from 'livekit-client'
import type { RtcSessionView } from './signalling'

/**
 * Hands the media keys that arrive over Matrix to LiveKit's frame encryption,
 * one key ring per participant (keys are never shared between people).
 */
export class MatrixRtcKeyProvider extends BaseKeyProvider {
  private detach: (() => void) | null = null

  constructor() {
    super({ sharedKey: false, ratchetWindowSize: 10, keyringSize: 256 })
  }

  attach(session: RtcSessionView): void {
    this.detach?.()
    this.detach = session.on('encryption_key_changed', (key, index, _member, identity) => {
      void this.importKey(key, index, identity)
    })
    session.reemitEncryptionKeys()
  }

  private async importKey(key: Uint8Array, index: number, identity: string): Promise<void> {
    try {
      const material = await crypto.subtle.importKey('raw', new Uint8Array(key), 'HKDF', false, [
        'deriveBits',
        'deriveKey',
      ])
      this.onSetEncryptionKey(material, identity, index)
    } catch {
      console.warn('[call] failed to import E2EE media key')
    }
  }

  dispose(): void {
    this.detach?.()
    this.detach = null
  }
}
