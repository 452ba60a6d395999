import { beforeAll, describe, expect, it } from 'vitest'
import { logoutSession, registerAccount, signInWithPassword } from '@/client/session/auth'
import { MatrixApiError } from '@/client/core/errors'
import { signInErrorMessage, GENERIC_SIGN_IN_ERROR } from '@/accounts/loginErrors'
import { HS_URL, registerUser, uniqueName, waitForSynapse } from '../support/synapse'

async function whoami(token: string): Promise<{ user_id: string; device_id?: string }> {
  const res = await fetch(`${HS_URL}/_matrix/client/v3/account/whoami`, {
    headers: { Authorization: `Bearer ${token}` },
  })
  if (!res.ok) throw new Error(`whoami ${res.status}`)
  return res.json()
}

async function errorOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise
  } catch (err) {
    return err
  }
  throw new Error('expected the request to fail')
}

beforeAll(() => waitForSynapse())

describe('registration and sign-in against Synapse', () => {
  it('registers through the interactive-auth challenge, then signs in with a refresh token', async () => {
    const name = uniqueName('reg')
    const reg = await registerAccount(`  ${HS_URL}/ `, `  ${name} `, 'a-long-password-1')
    expect(reg).toMatchObject({ homeserver: HS_URL, userId: `@${name}:localhost` })
    expect(reg.accessToken).not.toBe('')
    expect('refreshToken' in reg).toBe(false)
    expect((await whoami(reg.accessToken)).user_id).toBe(reg.userId)

    const login = await signInWithPassword(HS_URL, name, 'a-long-password-1')
    expect(login.userId).toBe(reg.userId)
    expect(login.deviceId).not.toBe(reg.deviceId)
    expect(login.refreshToken).toEqual(expect.any(String))
    expect((await whoami(login.accessToken)).device_id).toBe(login.deviceId)

    // The device carries the name the device list shows.
    const devices = await fetch(`${HS_URL}/_matrix/client/v3/devices/${login.deviceId}`, {
      headers: { Authorization: `Bearer ${login.accessToken}` },
    }).then((r) => r.json())
    expect(devices.display_name).toMatch(/^Velmo Chat Web · .+ on .+$/)

    await logoutSession(HS_URL, login.accessToken)
    await expect(whoami(login.accessToken)).rejects.toThrow('whoami 401')
  })

  it.each([
    [
      'a wrong password',
      async (u: string) => signInWithPassword(HS_URL, u, 'wrong'),
      'M_FORBIDDEN',
      GENERIC_SIGN_IN_ERROR,
    ],
    [
      'an unknown user',
      async () => signInWithPassword(HS_URL, uniqueName('ghost'), 'x'),
      'M_FORBIDDEN',
      GENERIC_SIGN_IN_ERROR,
    ],
    [
      'a taken name',
      async (u: string) => registerAccount(HS_URL, u, 'another-password-2'),
      'M_USER_IN_USE',
      'That username’s taken. Try another one.',
    ],
    [
      'a name with a space',
      async () => registerAccount(HS_URL, 'two words', 'another-password-2'),
      'M_INVALID_USERNAME',
      'That username isn’t allowed — letters, numbers, and ._=-/ only.',
    ],
  ])('maps %s to its message', async (_, attempt, errcode, message) => {
    const user = await registerUser({ prefix: 'err' })
    const err = await errorOf(attempt(user.username))
    expect(err).toBeInstanceOf(MatrixApiError)
    expect(err).toMatchObject({ errcode })
    expect(signInErrorMessage(err)).toBe(message)
  })

  it.each([
    ['an unreachable server', 'http://127.0.0.1:1'],
    ['a host that does not resolve', 'no-such-host.invalid'],
    ['a malformed address', 'http://exa mple:99999'],
    ['a server that is not a homeserver', 'http://127.0.0.1:8008/_matrix/does-not-exist'],
  ])('fails with the generic message for %s', async (_, server) => {
    const err = await errorOf(signInWithPassword(server, 'someone', 'pw'))
    expect(err).toBeInstanceOf(Error)
    expect(signInErrorMessage(err)).toBe(GENERIC_SIGN_IN_ERROR)
  })

  it('registers test users through the admin API with working tokens', async () => {
    const user = await registerUser({ prefix: 'helper' })
    expect((await whoami(user.accessToken)).user_id).toBe(user.userId)
  })
})
