import { useAuthStore } from '@/accounts/authStore'
import { useUiStore } from './uiStore'

declare global {
  interface Window {
    __velmo?: Record<string, unknown>
  }
}

function debugAllowed(loc: Location): boolean {
  const host = loc.hostname.toLowerCase()
  const devHost =
    host === 'localhost' ||
    host.startsWith('127.') ||
    host.includes('stage') ||
    host.includes('testing')
  return devHost && new URLSearchParams(loc.search).get('debug') === '1'
}

/**
 * A handle for poking at the running app from the console, only on
 * development hosts and only when asked for with ?debug=1.
 */
export async function installDebugHandle(loc: Location = window.location): Promise<void> {
  try {
    if (!debugAllowed(loc)) return
    const auth = useAuthStore()
    // Loaded only here: the sign-in screen must not pull in the Matrix client.
    const [{ useChatStore }, { useCallStore }, client, calls, chess, battleship] =
      await Promise.all([
        import('@/client/chat'),
        import('@/calls/store'),
        import('@/client/chatClient'),
        import('@/calls/engine'),
        import('@/games/chess'),
        import('@/games/battleship'),
      ])
    window.__velmo = {
      chat: useChatStore(),
      callStore: useCallStore(),
      calls,
      client,
      games: { chess, battleship },
      ui: useUiStore(),
      auth: {
        get info() {
          const s = auth.session
          return s ? { userId: s.userId, deviceId: s.deviceId, homeserver: s.homeserver } : null
        },
        login: (homeserver: string, user: string, password: string) =>
          auth.login(homeserver, user, password),
        switchAccount: (userId: string) => auth.switchAccount(userId),
        removeAccount: (userId: string) => auth.removeAccount(userId),
      },
    }
    console.info('[debug] __velmo handle ready')
  } catch {
    // A debugging aid must never break the app.
  }
}
