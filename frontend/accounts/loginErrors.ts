import { errcodeOf } from '@/client/core'

const MESSAGES: Record<string, string> = {
  M_USER_IN_USE: 'That username’s taken. Try another one.',
  M_INVALID_USERNAME: 'That username isn’t allowed — letters, numbers, and ._=-/ only.',
  M_WEAK_PASSWORD: 'That password’s too weak — beef it up a bit.',
  M_LIMIT_EXCEEDED: 'Whoa, slow down — too many tries. Give it a minute.',
}

export const GENERIC_SIGN_IN_ERROR =
  'Nope — that didn’t work. You sure you’ve got the right details?'

/** The message the sign-in screen shows for a failed request of any kind. */
export function signInErrorMessage(err: unknown): string {
  const code = errcodeOf(err)
  return (code && MESSAGES[code]) || GENERIC_SIGN_IN_ERROR
}
