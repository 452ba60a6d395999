// Sharing a room's outgoing keys ahead of its first message.
//
// The engine's public `prepareToEncrypt` starts the preparation and drops its
// promise. When the server goes away part-way, the engine retries its
// requests for about half a minute and then gives up, and the dropped promise
// ends as an unhandled rejection on the page. The room encryptor's own method
// returns that promise, so the failure can be ignored where it is started:
// the next send prepares again anyway.
import type { Room } from 'matrix-js-sdk'
import type { CryptoApi } from 'matrix-js-sdk/lib/crypto-api'

interface RoomEncryptor {
  prepareForEncryption(blacklistUnverified: boolean, isolationMode: unknown): Promise<void>
}

/** The parts of the engine the preparation needs, absent on an engine of another shape. */
interface EngineInternals {
  roomEncryptors?: Record<string, RoomEncryptor | undefined>
  globalBlacklistUnverifiedDevices?: boolean
  deviceIsolationMode?: unknown
}

export function prepareRoomKeys(crypto: CryptoApi, room: Room): void {
  const engine = crypto as unknown as EngineInternals
  const encryptor = engine.roomEncryptors?.[room.roomId]
  if (
    typeof encryptor?.prepareForEncryption !== 'function' ||
    typeof engine.globalBlacklistUnverifiedDevices !== 'boolean' ||
    engine.deviceIsolationMode === undefined
  ) {
    crypto.prepareToEncrypt(room)
    return
  }
  encryptor
    .prepareForEncryption(engine.globalBlacklistUnverifiedDevices, engine.deviceIsolationMode)
    .catch(() => undefined)
}
