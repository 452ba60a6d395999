import { defineStore } from 'pinia'
import { computed, reactive, ref } from 'vue'
import type { NewSession, SessionRecord } from '@/client/core'
import { prepareEncryption, registerAccount, signInWithPassword } from '@/client/session'
import { removeStored, writeStored } from '@/app/safeStorage'
import { inShell } from '@/app/shell'
import { isSealed, seal, unseal } from './tokenVault'
import {
  cryptoPrefixFor,
  LEGACY_SESSION_KEY,
  loadStoredState,
  SESSIONS_KEY,
  type StoredState,
} from './sessionRecord'

const TOKEN_FIELDS = ['accessToken', 'refreshToken'] as const

// Synchronous write failures reach the caller; this only catches the ones that
// happen after sealing, when the caller has long returned.
function reportWriteError(err: unknown): void {
  console.warn('[security] could not save sessions:', (err as Error)?.name ?? err)
}

export const useAuthStore = defineStore('auth', () => {
  const state = reactive<StoredState>({ activeUserId: null, sessions: [] })
  const expiredNotice = ref(false)
  const tokensReady = ref(true)
  // Kept with the account it was typed for: after a switch it must never
  // reach another account's homeserver.
  let setupPassword: { userId: string; password: string } | null = null

  // Sealed form of each plain token seen, so an unchanged token is never
  // encrypted twice and most writes can happen synchronously.
  const sealedOf = new Map<string, string>()
  let pendingWrite: Promise<void> | null = null

  const session = computed<SessionRecord | null>(
    () => state.sessions.find((s) => s.userId === state.activeUserId) ?? null,
  )
  const sessions = computed(() => state.sessions)
  const isAuthenticated = computed(() => session.value !== null)

  function sealedForm(value: string): string | undefined {
    if (value === '' || isSealed(value)) return value
    return sealedOf.get(value)
  }

  function tokensToSeal(): string[] {
    const missing: string[] = []
    for (const s of state.sessions) {
      for (const field of TOKEN_FIELDS) {
        const value = s[field]
        if (value !== undefined && sealedForm(value) === undefined) missing.push(value)
      }
    }
    return missing
  }

  function storedForm(): StoredState {
    const sessions = state.sessions.map((s) => {
      const out: SessionRecord = { ...s }
      for (const field of TOKEN_FIELDS) {
        const value = s[field]
        if (value === undefined) continue
        const sealed = sealedForm(value)
        // Never write a token in the clear; one that could not be sealed is
        // kept in memory only for this page's life.
        if (sealed === undefined) delete out[field]
        else out[field] = sealed
      }
      return out
    })
    return { activeUserId: state.activeUserId, sessions }
  }

  function writeNow(): void {
    const written = writeStored(SESSIONS_KEY, storedForm())
    if (!written.ok) throw written.error
    removeStored(LEGACY_SESSION_KEY)
  }

  async function sealMissing(): Promise<void> {
    for (const plain of tokensToSeal()) {
      try {
        sealedOf.set(plain, await seal(plain))
      } catch (err) {
        console.warn('[security] could not protect a stored token', (err as Error).name)
        return
      }
    }
  }

  /**
   * Writes the stored state. Synchronous when every token already has its
   * sealed form; otherwise seals first and then writes the state as it is at
   * that moment, so the last write always reflects the latest state.
   */
  function persist(): Promise<void> {
    if (tokensToSeal().length === 0 && !pendingWrite) {
      writeNow()
      return Promise.resolve()
    }
    const previous = pendingWrite ?? Promise.resolve()
    const write = previous.then(async () => {
      await sealMissing()
      writeNow()
    })
    const tracked: Promise<void> = write
      .catch(() => undefined)
      .then(() => {
        if (pendingWrite === tracked) pendingWrite = null
      })
    pendingWrite = tracked
    return write
  }

  function restore(): void {
    const loaded = loadStoredState()
    state.activeUserId = loaded.activeUserId
    state.sessions = loaded.sessions
    tokensReady.value = !loaded.sessions.some((s) => TOKEN_FIELDS.some((f) => isSealed(s[f])))
    // Rewriting at once moves a legacy single session to the current key and
    // seals tokens that older versions stored in the clear.
    if (loaded.sessions.length > 0) {
      persist().catch(reportWriteError)
    }
  }

  /**
   * Opens the sealed tokens of the restored sessions. Restoring stays
   * synchronous so the first navigation already knows who is signed in; the
   * client waits for this before it uses a token.
   */
  async function unlockTokens(): Promise<void> {
    for (const s of state.sessions) {
      for (const field of TOKEN_FIELDS) {
        const value = s[field]
        if (!isSealed(value)) continue
        try {
          const plain = await unseal(value)
          sealedOf.set(plain, value)
          if (s[field] === value) s[field] = plain
        } catch {
          // The key is gone (site data cleared): the token is unusable and the
          // server will reject the session, which then ends normally.
          if (s[field] !== value) continue
          if (field === 'accessToken') s.accessToken = ''
          else delete s.refreshToken
        }
      }
    }
    tokensReady.value = true
  }

  async function addAccount(result: NewSession, password: string): Promise<void> {
    const record: SessionRecord = {
      homeserver: result.homeserver,
      userId: result.userId,
      accessToken: result.accessToken,
    }
    if (result.deviceId !== undefined) record.deviceId = result.deviceId
    if (result.refreshToken !== undefined) record.refreshToken = result.refreshToken
    if (state.sessions.length > 0)
      record.cryptoPrefix = cryptoPrefixFor(result.userId, result.deviceId)
    const index = state.sessions.findIndex((s) => s.userId === result.userId)
    if (index === -1) {
      state.sessions.push(record)
    } else {
      // A new sign-in is a new device: its id and tokens replace the old ones
      // together, never mixed with the previous device's.
      const merged: SessionRecord = { ...state.sessions[index]!, ...record }
      if (record.refreshToken === undefined) delete merged.refreshToken
      if (record.deviceId === undefined) delete merged.deviceId
      state.sessions[index] = merged
    }
    state.activeUserId = result.userId
    await persist()
    setupPassword = { userId: result.userId, password }
    expiredNotice.value = false
  }

  async function login(server: string, username: string, password: string): Promise<void> {
    await addAccount(await signInWithPassword(server, username, password), password)
  }

  async function register(server: string, username: string, password: string): Promise<void> {
    await addAccount(await registerAccount(server, username, password), password)
  }

  function switchAccount(userId: string): void {
    if (!state.sessions.some((s) => s.userId === userId)) return
    state.activeUserId = userId
    expiredNotice.value = false
    persist().catch(reportWriteError)
  }

  function updateTokens(
    accessToken: string,
    refreshToken?: string,
    userId?: string,
  ): Promise<void> {
    const target = userId ?? state.activeUserId
    if (!target) return Promise.resolve()
    const s = state.sessions.find((x) => x.userId === target)
    if (s) {
      s.accessToken = accessToken
      if (refreshToken === undefined) delete s.refreshToken
      else s.refreshToken = refreshToken
    }
    return persist()
  }

  function consumeSetupPassword(): string | null {
    const held = setupPassword
    setupPassword = null
    return held && held.userId === state.activeUserId ? held.password : null
  }

  function removeAccount(userId: string, expired = false): void {
    const wasActive = state.activeUserId === userId
    state.sessions = state.sessions.filter((s) => s.userId !== userId)
    if (wasActive) state.activeUserId = state.sessions[0]?.userId ?? null
    expiredNotice.value = expired
    persist().catch(reportWriteError)
  }

  function logout(expired = false): void {
    if (state.activeUserId) removeAccount(state.activeUserId, expired)
    else expiredNotice.value = expired
  }

  /** Resolves once every write started so far has reached storage. */
  function flushed(): Promise<void> {
    return pendingWrite ?? Promise.resolve()
  }

  /**
   * The sign-in screen is open: the first start's encryption engine loads
   * meanwhile, in the desktop app only. The engine's module keeps a failed
   * load for the page's life; the desktop app reads it from its own files,
   * but on the hosted site a flaky network on the sign-in screen would leave
   * encryption unavailable after signing in.
   */
  function prepareSignIn(): void {
    if (inShell()) prepareEncryption()
  }

  return {
    state,
    session,
    sessions,
    isAuthenticated,
    expiredNotice: computed(() => expiredNotice.value),
    tokensReady: computed(() => tokensReady.value),
    login,
    register,
    prepareSignIn,
    switchAccount,
    updateTokens,
    consumeSetupPassword,
    removeAccount,
    logout,
    restore,
    unlockTokens,
    flushed,
  }
})
