import type { CallMembership } from 'matrix-js-sdk/lib/matrixrtc'
import type { CallNotifyRecord } from '../core'

/** What the rules need of one call membership. */
export interface MembershipInfo {
  userId: string
  expired: boolean
  /** Creation time; undefined when it cannot be read. */
  createdTs: number | undefined
}

const SELF_JOIN_WINDOW_MS = 120_000
const FRESH_CALL_MS = 20_000
export const CALL_GRACE_MS = 6_000

/**
 * A membership belongs to whoever sent its event: a body or state key that
 * names someone else must not put that person into (or out of) a call.
 */
export function membershipInfo(m: CallMembership): MembershipInfo | null {
  const eventSender = (m as unknown as { matrixEventData?: { sender?: string } }).matrixEventData
    ?.sender
  const userId = m.userId
  if (!userId || (eventSender && eventSender !== userId)) return null
  let createdTs: number | undefined
  try {
    const ts = m.createdTs()
    createdTs = Number.isFinite(ts) ? ts : undefined
  } catch {
    createdTs = undefined
  }
  let expired = false
  try {
    expired = m.isExpired()
  } catch {
    expired = false
  }
  return { userId, expired, createdTs }
}

export interface CallPresenceOutputs {
  onCallPresence: (roomId: string, othersPresent: boolean) => void
  onCallCancel: (roomId: string) => void
  onCallNotify: (record: CallNotifyRecord) => void
}

/**
 * Turns membership changes into "someone is calling", "ringing must stop" and
 * "others are in the call". A short grace period keeps a momentary drop (a
 * peer's membership being renewed) from cancelling a ring.
 */
export class CallPresenceRules {
  private readonly announced = new Set<string>()
  private readonly grace = new Map<string, ReturnType<typeof setTimeout>>()

  constructor(
    private readonly myUserId: string,
    private readonly out: CallPresenceOutputs,
    private readonly now: () => number = Date.now,
  ) {}

  private others(list: MembershipInfo[]): MembershipInfo[] {
    return list.filter((m) => m.userId !== this.myUserId && !m.expired)
  }

  /** Rings for someone who joined moments ago; a call going on for a while rings nobody. */
  private ringIfFresh(roomId: string, others: MembershipInfo[]): void {
    const fresh = others.find(
      (m) => m.createdTs === undefined || this.now() - m.createdTs < FRESH_CALL_MS,
    )
    if (fresh) this.out.onCallNotify({ roomId, callId: `rtc:${roomId}`, fromUser: fresh.userId })
  }

  /**
   * A room's call has just begun. The caller's ring event is encrypted in a
   * private room, and a callee whose client cannot decrypt it yet (no room
   * key, a key that is late) would never ring: a membership only seconds old
   * rings too. The call engine shows one ring per room, whichever comes first.
   */
  sessionStarted(roomId: string, memberships: MembershipInfo[], live: boolean): void {
    const others = this.others(memberships)
    this.out.onCallPresence(roomId, others.length > 0)
    if (others.length === 0) return
    this.announced.add(roomId)
    if (!live || memberships.some((m) => m.userId === this.myUserId && !m.expired)) return
    this.ringIfFresh(roomId, others)
  }

  membershipsChanged(roomId: string, before: MembershipInfo[], after: MembershipInfo[]): void {
    const others = this.others(after)
    const mineBefore = before.some((m) => m.userId === this.myUserId && !m.expired)
    const mineAfter = after.filter((m) => m.userId === this.myUserId && !m.expired)
    const selfJoined =
      (!mineBefore && mineAfter.length > 0) ||
      mineAfter.some(
        (m) => m.createdTs === undefined || this.now() - m.createdTs < SELF_JOIN_WINDOW_MS,
      )
    this.out.onCallPresence(roomId, others.length > 0)
    if (others.length > 0) {
      this.clearGrace(roomId)
      if (selfJoined) {
        this.announced.add(roomId)
        this.out.onCallCancel(roomId)
        return
      }
      if (this.announced.has(roomId)) return
      this.announced.add(roomId)
      this.ringIfFresh(roomId, others)
      return
    }
    if (this.announced.has(roomId) && !this.grace.has(roomId)) {
      this.grace.set(
        roomId,
        setTimeout(() => {
          this.grace.delete(roomId)
          this.announced.delete(roomId)
          this.out.onCallCancel(roomId)
          this.out.onCallPresence(roomId, false)
        }, CALL_GRACE_MS),
      )
    }
  }

  sessionEnded(roomId: string): void {
    this.out.onCallPresence(roomId, false)
    this.out.onCallCancel(roomId)
  }

  private clearGrace(roomId: string): void {
    const timer = this.grace.get(roomId)
    if (timer !== undefined) clearTimeout(timer)
    this.grace.delete(roomId)
  }

  dispose(): void {
    for (const timer of this.grace.values()) clearTimeout(timer)
    this.grace.clear()
    this.announced.clear()
  }
}
