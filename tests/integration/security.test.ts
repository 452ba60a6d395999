import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient, state } from '@/client/core/state'
import type { SessionRecord } from '@/client/core'
import { listMessages } from '@/client/timeline/messages'
import { sendMessage } from '@/client/timeline/sending'
import {
  getSecurityStatus,
  isAccountUnencrypted,
  prepareEncryption,
  recoverHistoryAndRefresh,
  RECOVERY_MISMATCH,
  restoreWithRecoveryKey,
  setupSecureBackup,
} from '@/client/security/security'
import { HS_URL, registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, passwordLogin, waitFor } from '../support/matrix'

type Session = Awaited<ReturnType<typeof passwordLogin>>

async function start(
  session: Session | (RegisteredUser & { homeserver: string }),
  cryptoPrefix?: string,
) {
  let prepared = false
  const s: SessionRecord = {
    homeserver: session.homeserver,
    userId: session.userId,
    deviceId: session.deviceId,
    accessToken: session.accessToken,
    ...(cryptoPrefix ? { cryptoPrefix } : {}),
  }
  await startChat(s, { onSync: (state) => (prepared ||= state === 'PREPARED') })
  await waitFor(() => prepared, 30_000, 'first sync')
}

/** Waits until the server-side backup holds at least one room key. */
async function backupHoldsKeys(user: RegisteredUser): Promise<void> {
  await waitFor(
    async () => {
      const { version } = await api<{ version: string }>(user, 'GET', '/room_keys/version')
      const keys = await api<{ rooms: Record<string, unknown> }>(
        user,
        'GET',
        `/room_keys/keys?version=${version}`,
      )
      return Object.keys(keys.rooms).length > 0
    },
    30_000,
    'room keys in the backup',
  )
}

beforeAll(() => waitForSynapse())
afterEach(() => {
  vi.restoreAllMocks()
  stopChat()
})

describe('secure backup and recovery', () => {
  it('sets up a new account and unlocks a second device that then reads old history', async () => {
    const user = await registerUser({ prefix: 'secure' })
    const first = await passwordLogin(user)
    await start(first)
    expect(await isAccountUnencrypted()).toBe(true)
    expect(await getSecurityStatus()).toMatchObject({
      cryptoReady: true,
      needsSetup: true,
      hasRecovery: false,
    })

    const code = await setupSecureBackup(user.password)
    expect(code).toMatch(/^(\S{4} )+\S{1,4}$/)
    await waitFor(async () => (await getSecurityStatus()).keyBackupActive, 20_000, 'backup active')
    expect(await getSecurityStatus()).toEqual({
      cryptoReady: true,
      crossSigningReady: true,
      thisDeviceVerified: true,
      hasRecovery: true,
      keyBackupActive: true,
      needsSetup: false,
      needsRecovery: false,
    })

    // History written before the second device exists.
    const { room_id: roomId } = await getClient()!.createRoom({
      name: 'Vault',
      initial_state: [
        {
          type: 'm.room.encryption',
          state_key: '',
          content: { algorithm: 'm.megolm.v1.aes-sha2' },
        },
      ],
    })
    await waitFor(
      () => getClient()!.getRoom(roomId)?.hasEncryptionStateEvent(),
      20_000,
      'encrypted room',
    )
    await sendMessage(roomId, 'written before the new device')
    await backupHoldsKeys(user)
    stopChat()

    const second = await passwordLogin(user)
    await start(second, `velmo-crypto:${user.userId}:${second.deviceId}`)
    expect(await getSecurityStatus()).toMatchObject({
      hasRecovery: true,
      thisDeviceVerified: false,
      needsRecovery: true,
    })

    await expect(restoreWithRecoveryKey('   ')).rejects.toThrow(
      'Enter your recovery key or phrase.',
    )
    const wrong = code.replace(/^(\S)/, (c) => (c === 'E' ? 'F' : 'E'))
    await expect(restoreWithRecoveryKey(wrong)).rejects.toThrow(RECOVERY_MISMATCH)
    expect((await getSecurityStatus()).thisDeviceVerified).toBe(false)

    await restoreWithRecoveryKey(code.replace(/ /g, ''))
    await waitFor(async () => (await getSecurityStatus()).thisDeviceVerified, 20_000, 'verified')
    await waitFor(
      () => listMessages(roomId).some((m) => m.body === 'written before the new device'),
      30_000,
      'history decrypted from the backup',
    )
  }, 120_000)

  it('unlocks a device even when the backup holds a damaged key, leaving that history locked', async () => {
    const user = await registerUser({ prefix: 'damaged' })
    await start(await passwordLogin(user))
    const code = await setupSecureBackup(user.password)
    const { room_id: roomId } = await getClient()!.createRoom({
      initial_state: [
        {
          type: 'm.room.encryption',
          state_key: '',
          content: { algorithm: 'm.megolm.v1.aes-sha2' },
        },
      ],
    })
    await waitFor(() => getClient()!.getRoom(roomId)?.hasEncryptionStateEvent(), 20_000)
    await sendMessage(roomId, 'kept in a damaged backup')
    await backupHoldsKeys(user)
    stopChat()

    // Someone (or a broken client) replaces the backed-up key with garbage.
    const { version } = await api<{ version: string }>(user, 'GET', '/room_keys/version')
    const keys = await api<{ rooms: Record<string, { sessions: Record<string, unknown> }> }>(
      user,
      'GET',
      `/room_keys/keys?version=${version}`,
    )
    const sessionId = Object.keys(keys.rooms[roomId]!.sessions)[0]!
    const path = `/room_keys/keys/${encodeURIComponent(roomId)}/${encodeURIComponent(sessionId)}?version=${version}`
    await api(user, 'DELETE', path)
    await api(user, 'PUT', path, {
      first_message_index: 0,
      forwarded_count: 0,
      is_verified: false,
      session_data: { ephemeral: 'AAAA', ciphertext: 'AAAA', mac: 'AAAA' },
    })

    const second = await passwordLogin(user)
    await start(second, `velmo-crypto:${user.userId}:${second.deviceId}`)
    await restoreWithRecoveryKey(code)
    await waitFor(async () => (await getSecurityStatus()).thisDeviceVerified, 20_000, 'verified')
    await waitFor(() => listMessages(roomId).length > 0, 20_000, 'message listed')
    // Whatever the backup holds has been imported once its restore is over.
    await recoverHistoryAndRefresh()
    const shown = listMessages(roomId).at(-1)!
    expect(shown).toMatchObject({ encrypted: true })
    expect(shown.body).not.toBe('kept in a damaged backup')
  }, 120_000)

  it('keeps the server’s refusal of a wrong password and changes nothing', async () => {
    // The very first cross-signing upload needs no password; replacing keys
    // that exist does. So: cross-signing made elsewhere, set-up here.
    const user = await registerUser({ prefix: 'wrongpw' })
    await start(await passwordLogin(user))
    await getClient()!
      .getCrypto()!
      .bootstrapCrossSigning({ authUploadDeviceSigningKeys: async (go) => void (await go(null)) })
    stopChat()
    const second = await passwordLogin(user)
    await start(second, `velmo-crypto:${user.userId}:${second.deviceId}`)
    await expect(setupSecureBackup('not the password')).rejects.toMatchObject({
      errcode: 'M_FORBIDDEN',
      httpStatus: 401,
    })
    expect(await getSecurityStatus()).toMatchObject({ hasRecovery: false, needsSetup: true })
  }, 60_000)

  it('unlocks with a recovery phrase set up by another client', async () => {
    const user = await registerUser({ prefix: 'phrase' })
    await start(await passwordLogin(user))
    // Another client's set-up: a secret-storage key derived from a passphrase.
    const crypto = getClient()!.getCrypto()!
    const generated = await crypto.createRecoveryKeyFromPassphrase('correct horse battery staple')
    state.secretStorageKey = { keyId: '', key: generated.privateKey }
    const auth = async (makeRequest: (a: Record<string, unknown>) => Promise<unknown>) => {
      await makeRequest({
        type: 'm.login.password',
        identifier: { type: 'm.id.user', user: user.userId },
        password: user.password,
      })
    }
    await crypto.bootstrapCrossSigning({ authUploadDeviceSigningKeys: auth })
    await crypto.bootstrapSecretStorage({
      createSecretStorageKey: async () => generated,
      setupNewSecretStorage: true,
      setupNewKeyBackup: true,
    })
    stopChat()

    const second = await passwordLogin(user)
    await start(second, `velmo-crypto:${user.userId}:${second.deviceId}`)
    await expect(restoreWithRecoveryKey('wrong horse')).rejects.toThrow(RECOVERY_MISMATCH)
    await restoreWithRecoveryKey('  correct horse battery staple ')
    await waitFor(
      async () => (await getSecurityStatus()).thisDeviceVerified,
      20_000,
      'verified by phrase',
    )
  }, 120_000)
})

describe('room keys ahead of the first message', () => {
  it('shares them when a room is opened, and keeps a preparation that fails quiet', async () => {
    const user = await registerUser({ prefix: 'prep' })
    const room = await createRoom(user, {
      initial_state: [
        {
          type: 'm.room.encryption',
          state_key: '',
          content: { algorithm: 'm.megolm.v1.aes-sha2' },
        },
      ],
    })
    await start({ ...user, homeserver: HS_URL })
    const crypto = getClient()!.getCrypto()!
    const dropsItsPromise = vi.spyOn(crypto, 'prepareToEncrypt')
    const roomKeys = async () => (await crypto.exportRoomKeys()).filter((k) => k.room_id === room)
    expect(await roomKeys()).toEqual([])

    prepareEncryption(room)
    await waitFor(async () => (await roomKeys()).length > 0, 20_000, 'room key prepared')

    // The server going away part-way ends a preparation in a rejection; it
    // must be handled, or it reaches the page as an unhandled rejection.
    const encryptor = (
      crypto as unknown as {
        roomEncryptors: Record<string, { prepareForEncryption(): Promise<void> }>
      }
    ).roomEncryptors[room]!
    const failing = vi
      .spyOn(encryptor, 'prepareForEncryption')
      .mockRejectedValueOnce(new Error('fetch failed'))
    prepareEncryption(room)
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(failing).toHaveBeenCalledTimes(1)
    expect(dropsItsPromise).not.toHaveBeenCalled()
  }, 60_000)
})
