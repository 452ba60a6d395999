import type { MatrixClient } from 'matrix-js-sdk'
import { decodeRecoveryKey } from 'matrix-js-sdk/lib/crypto-api/recovery-key'
import { deriveRecoveryKeyFromPassphrase } from 'matrix-js-sdk/lib/crypto-api/key-passphrase'
import type { SecretStorageKeyDescriptionAesV1 } from 'matrix-js-sdk/lib/secret-storage'
import { cryptoStoreKey, DEFAULT_CRYPTO_PREFIX } from './cryptoStores'
import { prepareRoomKeys } from './roomKeys'
import { clientEvents, getClient, NOT_CONNECTED, state } from '../core'

export interface SecurityStatus {
  cryptoReady: boolean
  crossSigningReady: boolean
  thisDeviceVerified: boolean
  hasRecovery: boolean
  keyBackupActive: boolean
  needsSetup: boolean
  needsRecovery: boolean
}

export const EMPTY_SECURITY: SecurityStatus = {
  cryptoReady: false,
  crossSigningReady: false,
  thisDeviceVerified: false,
  hasRecovery: false,
  keyBackupActive: false,
  needsSetup: false,
  needsRecovery: false,
}

export const ENGINE_STARTING =
  'Encryption is still starting up on this device. Reload and try again.'
export const ENTER_RECOVERY = 'Enter your recovery key or phrase.'
export const RECOVERY_MISMATCH =
  "That recovery key or phrase didn't match. Check for typos and try again."

const REDRAW_AFTER_MS = [800, 2500, 6000]

/** True when the account has never set up secret storage (no default key). */
export async function isAccountUnencrypted(): Promise<boolean> {
  const client = getClient()
  const userId = client?.getUserId()
  if (!client || !userId) return false
  try {
    await client.http.authedRequest(
      'GET' as never,
      `/user/${encodeURIComponent(userId)}/account_data/m.secret_storage.default_key`,
    )
    return false
  } catch (err) {
    const e = err as { errcode?: string; httpStatus?: number }
    // Only a clear "not there" means never set up; any other failure must not
    // start a set-up that would replace an existing recovery key.
    return e?.errcode === 'M_NOT_FOUND' || e?.httpStatus === 404
  }
}

export async function getSecurityStatus(): Promise<SecurityStatus> {
  const client = getClient()
  if (!client) return { ...EMPTY_SECURITY }
  const crypto = client.getCrypto()
  const userId = client.getUserId()
  const deviceId = client.getDeviceId()
  if (!crypto || !userId || !deviceId) return { ...EMPTY_SECURITY, cryptoReady: Boolean(crypto) }
  const crossSigning = await crypto.getCrossSigningStatus().catch(() => null)
  const device = await crypto.getDeviceVerificationStatus(userId, deviceId).catch(() => null)
  const backup = await crypto.getActiveSessionBackupVersion().catch(() => null)
  const hasRecovery = !(await isAccountUnencrypted())
  const thisDeviceVerified = device?.crossSigningVerified ?? false
  return {
    cryptoReady: true,
    crossSigningReady: crossSigning?.publicKeysOnDevice ?? false,
    thisDeviceVerified,
    hasRecovery,
    keyBackupActive: Boolean(backup),
    needsSetup: !hasRecovery,
    needsRecovery: hasRecovery && !thisDeviceVerified,
  }
}

/** The running engine, started once more if it is not running yet. */
async function engine(client: MatrixClient) {
  let crypto = client.getCrypto()
  if (crypto) return crypto
  const prefix = state.session?.cryptoPrefix
  try {
    // Same store and key as at start-up: without the key, an encrypted store
    // would not open and a new one would be written in the clear.
    await client.initRustCrypto({
      useIndexedDB: true,
      cryptoDatabasePrefix: prefix,
      storageKey: await cryptoStoreKey(prefix ?? DEFAULT_CRYPTO_PREFIX),
    })
  } catch (err) {
    console.warn('[security] crypto re-init failed', (err as Error)?.message)
  }
  crypto = client.getCrypto()
  if (!crypto) throw new Error(ENGINE_STARTING)
  return crypto
}

function holdKey(keyId: string, key: Uint8Array): void {
  state.secretStorageKey = { keyId, key }
}

/**
 * Sets the account up so its keys survive the loss of this device:
 * cross-signing, a new secret storage and a new key backup. Returns the new
 * recovery code; the previous one stops working.
 */
export async function setupSecureBackup(password: string): Promise<string> {
  const client = getClient()
  if (!client) throw new Error(NOT_CONNECTED)
  const crypto = await engine(client)
  const userId = client.getUserId() ?? ''
  const generated = await crypto.createRecoveryKeyFromPassphrase()
  holdKey('', generated.privateKey)
  const authUploadDeviceSigningKeys = async (
    makeRequest: (auth: Record<string, unknown> | null) => Promise<unknown>,
  ) => {
    await makeRequest({
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: userId },
      password,
    })
  }
  try {
    await crypto.bootstrapCrossSigning({ authUploadDeviceSigningKeys })
  } catch {
    console.warn('[security] cross-signing reuse failed; resetting')
    await crypto.bootstrapCrossSigning({ authUploadDeviceSigningKeys, setupNewCrossSigning: true })
  }
  await crypto.bootstrapSecretStorage({
    createSecretStorageKey: async () => generated,
    setupNewSecretStorage: true,
    setupNewKeyBackup: true,
  })
  await crypto.checkKeyBackupAndEnable().catch(() => undefined)
  return generated.encodedPrivateKey ?? ''
}

async function defaultKeyDescription(
  client: MatrixClient,
): Promise<SecretStorageKeyDescriptionAesV1 | null> {
  try {
    const tuple = await client.secretStorage.getKey()
    return (tuple?.[1] as SecretStorageKeyDescriptionAesV1 | undefined) ?? null
  } catch {
    return null
  }
}

async function fits(
  client: MatrixClient,
  key: Uint8Array,
  info: SecretStorageKeyDescriptionAesV1 | null,
) {
  if (!info) return true
  try {
    return await client.secretStorage.checkKey(key as Uint8Array<ArrayBuffer>, info)
  } catch {
    return false
  }
}

/**
 * A typed recovery key as its 32 key bytes. Spaces anywhere are ignored;
 * the letters are Base58, so their case matters. Rejects with "Incorrect
 * parity", "Incorrect prefix" or "Incorrect length".
 */
export function decodeRecoveryInput(text: string): Uint8Array {
  return decodeRecoveryKey(text.replace(/\s+/g, ''))
}

/** Reads typed text as a recovery key, or else as the passphrase another client set up. */
export async function readRecoveryInput(client: MatrixClient, input: string): Promise<Uint8Array> {
  const text = input.trim()
  if (!text) throw new Error(ENTER_RECOVERY)
  const info = await defaultKeyDescription(client)
  try {
    const key = decodeRecoveryInput(text)
    if (await fits(client, key, info)) return key
  } catch {
    // Not a recovery key: perhaps a passphrase.
  }
  const passphrase = info?.passphrase
  if (passphrase?.salt && passphrase.iterations) {
    const key = await deriveRecoveryKeyFromPassphrase(
      text,
      passphrase.salt,
      passphrase.iterations,
      passphrase.bits,
    )
    if (await fits(client, key, info)) return key
  }
  throw new Error(RECOVERY_MISMATCH)
}

/** Unlocks this device with the account's recovery key or phrase. */
export async function restoreWithRecoveryKey(input: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const crypto = await engine(client)
  const key = await readRecoveryInput(client, input)
  const keyId = (await client.secretStorage.getDefaultKeyId().catch(() => null)) ?? ''
  holdKey(keyId, key)
  // The engine checks the stored private keys against the account's public
  // identity; on a device that has only just started it may not have fetched
  // that identity yet, so fetch it first and try once more if it was late.
  const userId = client.getUserId() ?? ''
  await crypto.getUserDeviceInfo([userId], true).catch(() => undefined)
  try {
    await crypto.bootstrapCrossSigning({})
  } catch {
    await new Promise((r) => setTimeout(r, 1000))
    await crypto.getUserDeviceInfo([userId], true).catch(() => undefined)
    await crypto.bootstrapCrossSigning({})
  }
  const deviceId = client.getDeviceId() ?? ''
  try {
    await crypto.crossSignDevice(deviceId)
    await untilDeviceTrusted(crypto, userId, deviceId)
  } catch (err) {
    console.warn(
      '[crypto] cross-signing this device after recovery failed:',
      (err as Error)?.message,
    )
  }
  void crypto
    .loadSessionBackupPrivateKeyFromSecretStorage()
    .then(() => crypto.restoreKeyBackup())
    .catch(() => undefined)
    .then(() => recoverHistoryAndRefresh())
}

/**
 * The engine learns that this device now carries the account's signature only
 * from the next key query, which may come after the caller reads the status;
 * ask for the account's devices until the signature shows (a few seconds at
 * most), so an unlocked device does not still report itself as locked.
 */
async function untilDeviceTrusted(
  crypto: NonNullable<ReturnType<MatrixClient['getCrypto']>>,
  userId: string,
  deviceId: string,
): Promise<void> {
  for (let attempt = 0; attempt < 20; attempt++) {
    const status = await crypto.getDeviceVerificationStatus(userId, deviceId).catch(() => null)
    if (status?.crossSigningVerified) return
    await new Promise((r) => setTimeout(r, 250))
    await crypto.getUserDeviceInfo([userId], true).catch(() => undefined)
  }
}

/** Pulls room keys from the backup, then has every room redraw as they land. */
export async function recoverHistoryAndRefresh(): Promise<void> {
  const client = getClient()
  const crypto = client?.getCrypto()
  if (!client || !crypto) return
  try {
    await crypto.checkKeyBackupAndEnable()
    await crypto.loadSessionBackupPrivateKeyFromSecretStorage()
    await crypto.restoreKeyBackup()
  } catch {
    // History stays locked; the list shows those messages as such.
  }
  const generation = state.generation
  const redraw = () => {
    if (state.generation !== generation || !state.client) return
    for (const room of state.client.getRooms()) clientEvents.emit('timeline', room.roomId)
  }
  redraw()
  for (const ms of REDRAW_AFTER_MS) setTimeout(redraw, ms)
}

export function prepareEncryption(roomId: string): void {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room?.hasEncryptionStateEvent()) return
  const crypto = client.getCrypto()
  if (!crypto) return
  try {
    prepareRoomKeys(crypto, room)
  } catch {
    // A later send encrypts anyway.
  }
}
