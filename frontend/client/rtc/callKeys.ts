// Media keys of end-to-end encrypted calls: which key this device encrypts
// with, who has been given it, and which keys of others have been accepted.
// Pure bookkeeping with injected sending, clock and randomness, so every rule
// can be tested without a homeserver.

export const CALL_KEYS_TYPE = 'io.element.call.encryption_keys'
const FRESH_KEY_MS = 10_000
const USE_NEW_KEY_DELAY_MS = 1_000

export interface KeyMember {
  userId: string
  deviceId: string
  /** The membership event: a device that re-joins with a new one counts as new. */
  membershipId: string
}

export interface KeyAnnouncement {
  key: Uint8Array
  index: number
  member: { userId: string; deviceId: string }
  /** The media server's name for the member: user id + ":" + device id. */
  identity: string
}

export interface IncomingKeyMessage {
  /** Sender as the sync reported it. */
  sender: string
  content: Record<string, unknown>
  /** Olm-authenticated origin; null when the message came unencrypted. */
  encryptedFrom: { userId: string; deviceId: string | null } | null
}

export interface CallKeyDeps {
  roomId: string
  me: { userId: string; deviceId: string }
  send: (
    targets: { userId: string; deviceId: string }[],
    content: Record<string, unknown>,
  ) => Promise<void>
  announce: (a: KeyAnnouncement) => void
  now?: () => number
  randomKey?: () => Uint8Array
  later?: (ms: number, run: () => void) => () => void
}

export function keyToBase64(key: Uint8Array): string {
  let binary = ''
  for (const byte of key) binary += String.fromCharCode(byte)
  return btoa(binary)
}

export function keyFromBase64(text: string): Uint8Array | null {
  try {
    const binary = atob(text)
    return Uint8Array.from(binary, (c) => c.charCodeAt(0))
  } catch {
    return null
  }
}

const deviceKey = (m: { userId: string; deviceId: string }) => `${m.userId}|${m.deviceId}`
const memberKey = (m: KeyMember) => `${deviceKey(m)}|${m.membershipId}`

interface HeldKey {
  key: Uint8Array
  index: number
  sentTs: number
  member: { userId: string; deviceId: string }
}

export class CallKeyManager {
  private readonly now: () => number
  private readonly randomKey: () => Uint8Array
  private readonly later: (ms: number, run: () => void) => () => void
  private current: { key: Uint8Array; index: number; madeAt: number } | null = null
  /** Member entries (device + membership event) that hold the current key. */
  private recipients = new Set<string>()
  private members: KeyMember[] = []
  /** Accepted keys by device and index, newest sending time wins. */
  private readonly received = new Map<string, HeldKey>()
  /** Keys from devices whose membership is not counted yet. */
  private pending: HeldKey[] = []
  private readonly cancels = new Set<() => void>()
  private disposed = false

  constructor(private readonly deps: CallKeyDeps) {
    this.now = deps.now ?? Date.now
    this.randomKey = deps.randomKey ?? (() => crypto.getRandomValues(new Uint8Array(16)))
    this.later =
      deps.later ??
      ((ms, run) => {
        const t = setTimeout(run, ms)
        return () => clearTimeout(t)
      })
  }

  private get myIdentity(): string {
    return `${this.deps.me.userId}:${this.deps.me.deviceId}`
  }

  private others(): KeyMember[] {
    return this.members.filter(
      (m) => !(m.userId === this.deps.me.userId && m.deviceId === this.deps.me.deviceId),
    )
  }

  private announceOwn(): void {
    if (!this.current || this.disposed) return
    this.deps.announce({
      key: this.current.key,
      index: this.current.index,
      member: { ...this.deps.me },
      identity: this.myIdentity,
    })
  }

  private sendCurrent(targets: KeyMember[]): void {
    const cur = this.current
    if (!cur || targets.length === 0) return
    for (const t of targets) this.recipients.add(memberKey(t))
    const content = {
      keys: { index: cur.index, key: keyToBase64(cur.key) },
      room_id: this.deps.roomId,
      member: { claimed_device_id: this.deps.me.deviceId, id: this.myIdentity },
      session: { call_id: '', application: 'm.call', scope: 'm.room' },
      sent_ts: this.now(),
    }
    this.deps
      .send(
        targets.map((t) => ({ userId: t.userId, deviceId: t.deviceId })),
        content,
      )
      .catch((err) => console.warn('[call] sending media key failed', (err as Error)?.message))
  }

  private makeKey(): void {
    const first = this.current === null
    this.current = {
      key: this.randomKey(),
      index: first ? 0 : (this.current!.index + 1) % 256,
      madeAt: this.now(),
    }
    this.recipients = new Set()
    this.sendCurrent(this.others())
    // Others need a moment to receive a replacement key before frames use it;
    // the first key has no predecessor to fall back on, so it applies at once.
    if (first) this.announceOwn()
    else {
      const cancel = this.later(USE_NEW_KEY_DELAY_MS, () => {
        this.cancels.delete(cancel)
        this.announceOwn()
      })
      this.cancels.add(cancel)
    }
  }

  /** On joining and on every change of the counted memberships. */
  membershipsChanged(members: KeyMember[]): void {
    if (this.disposed) return
    this.members = members
    this.flushPending()
    if (!this.current) return this.makeKey()
    const others = this.others()
    const present = new Set(others.map(memberKey))
    // Someone who holds the current key left: they must not read what follows.
    if ([...this.recipients].some((r) => !present.has(r))) return this.makeKey()
    const newcomers = others.filter((m) => !this.recipients.has(memberKey(m)))
    if (newcomers.length === 0) return
    if (this.now() - this.current.madeAt < FRESH_KEY_MS) this.sendCurrent(newcomers)
    else this.makeKey()
  }

  /**
   * A key message from the to-device stream. The key is filed under the
   * device that Olm says sent it; a message that came in the clear, or whose
   * body claims another user or device, is dropped.
   */
  receive(message: IncomingKeyMessage): boolean {
    if (this.disposed) return false
    const c = message.content
    const from = message.encryptedFrom
    if (!from || !from.deviceId || from.userId !== message.sender) return false
    if (c.room_id !== this.deps.roomId) return false
    const keys = c.keys as { key?: unknown; index?: unknown } | undefined
    const member = c.member as { claimed_device_id?: unknown; id?: unknown } | undefined
    if (typeof keys?.key !== 'string' || typeof keys.index !== 'number') return false
    if (typeof member?.claimed_device_id !== 'string') return false
    if (member.claimed_device_id !== from.deviceId) return false
    if (member.id !== undefined && member.id !== `${from.userId}:${from.deviceId}`) return false
    const key = keyFromBase64(keys.key)
    if (!key || !Number.isInteger(keys.index) || keys.index < 0 || keys.index > 255) return false
    const held: HeldKey = {
      key,
      index: keys.index,
      sentTs: typeof c.sent_ts === 'number' ? c.sent_ts : this.now(),
      member: { userId: from.userId, deviceId: from.deviceId },
    }
    if (!this.isMember(held.member)) {
      this.pending.push(held)
      return true
    }
    return this.accept(held)
  }

  private isMember(m: { userId: string; deviceId: string }): boolean {
    return this.members.some((x) => x.userId === m.userId && x.deviceId === m.deviceId)
  }

  private accept(held: HeldKey): boolean {
    const slot = `${deviceKey(held.member)}|${held.index}`
    const known = this.received.get(slot)
    if (known && known.sentTs > held.sentTs) return false
    this.received.set(slot, held)
    this.announceReceived(held)
    return true
  }

  private announceReceived(held: HeldKey): void {
    this.deps.announce({
      key: held.key,
      index: held.index,
      member: held.member,
      identity: `${held.member.userId}:${held.member.deviceId}`,
    })
  }

  private flushPending(): void {
    const waiting = this.pending
    this.pending = []
    for (const held of waiting) {
      if (this.isMember(held.member)) this.accept(held)
      else this.pending.push(held)
    }
  }

  /** Hands every known key to the listener again (a media layer that just attached). */
  reannounce(): void {
    if (this.disposed) return
    this.announceOwn()
    for (const held of this.received.values()) this.announceReceived(held)
  }

  dispose(): void {
    this.disposed = true
    for (const cancel of this.cancels) cancel()
    this.cancels.clear()
    this.received.clear()
    this.pending = []
  }
}
