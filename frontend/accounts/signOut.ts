import { nextTick, readonly, ref } from 'vue'
import {
  getMyDeviceId,
  getMyUserId,
  logoutDevice,
  stopChat,
  wipeAccountStores,
} from '@/client/chatClient'
import { logoutSession } from '@/client/session'
import type { SessionRecord } from '@/client/core'
import { useAuthStore } from './authStore'
import { forgetAccountBadge, pollerSettled, stopAccountPoller } from './accountPoller'

/** How long the server gets to end the session before the local sign-out goes on without it. */
export const SERVER_LOGOUT_WAIT_MS = 4000

export interface SignOutOptions {
  /** Loads the sign-in screen as a fresh page; tests pass their own. */
  leave?: (address: string) => void
}

/** The sign-in route's address, as the router lays it out. */
export function loginAddress(): string {
  const here = globalThis.location
  // Extension pages keep their routes after "#"; everywhere else they are paths.
  return here && /^(chrome|moz)-extension:$/.test(here.protocol)
    ? `${here.pathname}#/login`
    : '/login'
}

function loadPage(address: string): void {
  window.location.assign(address)
}

/** Waits for the work, or for the time limit if that comes first; never rejects. */
async function atMost(work: Promise<unknown>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, ms)
  })
  try {
    await Promise.race([work.catch(() => undefined), limit])
  } finally {
    clearTimeout(timer)
  }
}

async function wipeQuietly(s: Pick<SessionRecord, 'userId' | 'deviceId' | 'cryptoPrefix'>) {
  try {
    await wipeAccountStores(s.userId, s.deviceId, s.cryptoPrefix)
  } catch {
    // What cannot be deleted now is cleared when a later account claims it.
  }
}

const leavingRef = ref(false)
/**
 * Set while the active account is being signed out. The account made active
 * next is started by the fresh page, not by this one on its way out.
 */
export const leaving = readonly(leavingRef)

let activeRun: Promise<void> | null = null
const inactiveRuns = new Map<string, Promise<void>>()

async function endActive(leave: (address: string) => void): Promise<void> {
  const auth = useAuthStore()
  if (!auth.tokensReady) await auth.unlockTokens()
  const current = auth.session
  if (!current) return
  // Kept before anything ends: the client and the store forget it on the way.
  const clientRuns = getMyUserId() === current.userId
  const ending: SessionRecord = {
    ...current,
    // A start that had to ask the server for the device named its store after it.
    deviceId: current.deviceId ?? (clientRuns ? (getMyDeviceId() ?? undefined) : undefined),
  }

  const serverLogout = clientRuns
    ? logoutDevice()
    : ending.accessToken
      ? logoutSession(ending.homeserver, ending.accessToken, SERVER_LOGOUT_WAIT_MS)
      : Promise.resolve()
  await atMost(serverLogout, SERVER_LOGOUT_WAIT_MS)
  // Whether or not the server answered: nothing may sync or write into the
  // stores while they are deleted.
  stopChat()
  await wipeQuietly(ending)

  auth.removeAccount(ending.userId)
  await settleRemainingAccounts()
  leave(loginAddress())
}

/**
 * The fresh page starts the account made active next and polls the others. A
 * poll still refreshing one of their tokens must land in storage before the
 * page goes, or that account would start with a refresh token the server has
 * already replaced. Bounded like the server logout: a poll that hangs only
 * costs that account a sign-in.
 */
async function settleRemainingAccounts(): Promise<void> {
  const auth = useAuthStore()
  // The authenticated layer restarts the poller when the number of accounts
  // changes; let it, then stop it for good on this page.
  await nextTick()
  stopAccountPoller()
  await atMost(
    Promise.all(auth.sessions.map((s) => pollerSettled(s.userId))),
    SERVER_LOGOUT_WAIT_MS,
  )
  await auth.flushed().catch(() => undefined)
}

/**
 * Signs the active account out: the server first (bounded, so an unreachable
 * server never traps the user), then its client stops, its local stores are
 * wiped and the account is forgotten, and the sign-in screen loads as a fresh
 * page, which starts the next signed-in account if there is one. A second
 * call while one runs gets the same sign-out.
 */
export function signOutActive(options: SignOutOptions = {}): Promise<void> {
  leavingRef.value = true
  activeRun ??= endActive(options.leave ?? loadPage).finally(() => {
    activeRun = null
    leavingRef.value = false
  })
  return activeRun
}

async function endInactive(userId: string): Promise<void> {
  const auth = useAuthStore()
  if (!auth.tokensReady) await auth.unlockTokens()
  // A poll may be replacing its tokens; the ones to revoke are those it ends with.
  await atMost(pollerSettled(userId), SERVER_LOGOUT_WAIT_MS)
  const s = auth.sessions.find((x) => x.userId === userId)
  // Gone meanwhile, or made active: then its running client is not ours to stop.
  if (!s || s.userId === auth.session?.userId) return
  if (s.accessToken) {
    await logoutSession(s.homeserver, s.accessToken, SERVER_LOGOUT_WAIT_MS).catch(() => undefined)
  }
  // Only this account's stores: the active account's client keeps running.
  await wipeQuietly(s)
  forgetAccountBadge(userId)
  auth.removeAccount(userId)
}

/**
 * Signs one signed-in account out. The active one goes through
 * `signOutActive`; any other is revoked on its server and wiped from this
 * device while the active account carries on undisturbed.
 */
export function signOutAccount(userId: string, options: SignOutOptions = {}): Promise<void> {
  const auth = useAuthStore()
  if (userId === auth.session?.userId) return signOutActive(options)
  let run = inactiveRuns.get(userId)
  if (!run) {
    run = endInactive(userId).finally(() => inactiveRuns.delete(userId))
    inactiveRuns.set(userId, run)
  }
  return run
}
