import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import {
  accountBadges,
  pollerSettled,
  startAccountPoller,
  stopAccountPoller,
} from '@/accounts/accountPoller'
import { registerUser, waitForSynapse } from '../support/synapse'
import { api, createRoom, passwordLogin, sendText } from '../support/matrix'

beforeAll(() => waitForSynapse())
afterEach(() => stopAccountPoller())

describe('polling an inactive account', () => {
  it('reads its unread and mention counts, and keeps counting after its token was refreshed', async () => {
    const [quiet, writer] = await Promise.all([
      registerUser({ prefix: 'quiet' }),
      registerUser({ prefix: 'writer' }),
    ])
    const roomId = await createRoom(writer, { name: 'News', invite: [quiet.userId] })
    await api(quiet, 'POST', `/join/${encodeURIComponent(roomId)}`, {})
    await sendText(writer, roomId, 'one')
    await sendText(writer, roomId, `hey ${quiet.userId}`, {
      'm.mentions': { user_ids: [quiet.userId] },
    })

    // A token the server does not know: the poller must refresh it and go on.
    const fresh = await passwordLogin(quiet)
    const tokens: string[] = []
    const polled = { ...fresh, accessToken: 'expired-or-unknown' }
    startAccountPoller(
      () => [polled],
      (_, access, refresh) => {
        tokens.push(access)
        polled.accessToken = access
        polled.refreshToken = refresh
      },
    )
    await new Promise((r) => setTimeout(r, 50))
    await pollerSettled(quiet.userId)
    expect(tokens).toHaveLength(1)
    expect(accountBadges[quiet.userId]).toEqual({ total: 2, mentions: 1 })
  })
})
