// What this client encrypts must be readable by someone else's code, and the
// other way round: matrix-nio with libolm (Debian's packages) as the peer.
import { spawn } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startChat, stopChat } from '@/client/session/lifecycle'
import { getClient } from '@/client/core/state'
import { listMessages } from '@/client/timeline/messages'
import { sendMessage } from '@/client/timeline/sending'
import { HS_URL, registerUser, waitForSynapse } from '../support/synapse'
import { waitFor } from '../support/matrix'

const peerScript = fileURLToPath(new URL('../interop/nio_peer.py', import.meta.url))
const PYTHON = '/usr/bin/python3'

beforeAll(() => waitForSynapse())
afterEach(() => stopChat())

describe('end-to-end encryption with an independent client', () => {
  it('exchanges encrypted messages with a matrix-nio client', async () => {
    const [alice, bob] = await Promise.all([
      registerUser({ prefix: 'velmo' }),
      registerUser({ prefix: 'nio' }),
    ])
    let prepared = false
    await startChat(
      {
        homeserver: HS_URL,
        userId: alice.userId,
        deviceId: alice.deviceId,
        accessToken: alice.accessToken,
      },
      { onSync: (s) => (prepared ||= s === 'PREPARED') },
    )
    await waitFor(() => prepared, 30_000)
    const client = getClient()!
    const { room_id: roomId } = await client.createRoom({
      invite: [bob.userId],
      initial_state: [
        {
          type: 'm.room.encryption',
          state_key: '',
          content: { algorithm: 'm.megolm.v1.aes-sha2' },
        },
      ],
    })

    const lines: Record<string, unknown>[] = []
    const peer = spawn(PYTHON, [
      peerScript,
      HS_URL,
      bob.userId,
      bob.password,
      roomId,
      'hello nio',
      'hello velmo',
    ])
    peer.stdout.setEncoding('utf8').on('data', (chunk: string) => {
      for (const line of chunk.split('\n').filter(Boolean)) lines.push(JSON.parse(line))
    })
    const exited = new Promise<number>((resolve) => peer.on('exit', (code) => resolve(code ?? 1)))
    try {
      await waitFor(() => lines.some((l) => l.step === 'ready'), 30_000, 'peer ready')
      // The peer's device must be known before our message is encrypted for it.
      await waitFor(
        () => client.getRoom(roomId)?.getMember(bob.userId)?.membership === 'join',
        20_000,
        'peer joined',
      )
      await new Promise((r) => setTimeout(r, 1000))
      await sendMessage(roomId, 'hello nio')

      await waitFor(
        () => lines.some((l) => l.step === 'received'),
        60_000,
        'peer decrypted our message',
      )
      expect(lines.find((l) => l.step === 'received')).toMatchObject({
        decrypted: true,
        sender: alice.userId,
      })
      await waitFor(
        () => listMessages(roomId).some((m) => m.body === 'hello velmo'),
        60_000,
        'we decrypted theirs',
      )
      expect(listMessages(roomId).find((m) => m.body === 'hello velmo')).toMatchObject({
        encrypted: true,
      })
      expect(await exited).toBe(0)
    } finally {
      peer.kill()
    }
  }, 150_000)
})
