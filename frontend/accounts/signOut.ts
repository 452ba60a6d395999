import { logoutSession } from '@/client/session'
import { useAuthStore } from './authStore'

/**
 * Signs the active account out: the server is told first (bounded, so an
 * unreachable server never traps the user), then the account is forgotten.
 */
export async function signOutActive(): Promise<void> {
  const auth = useAuthStore()
  if (!auth.tokensReady) await auth.unlockTokens()
  const session = auth.session
  if (!session) return
  if (session.accessToken) {
    try {
      await logoutSession(session.homeserver, session.accessToken)
    } catch {
      // Already revoked, or the server is away: the local sign-out still counts.
    }
  }
  auth.removeAccount(session.userId)
}
