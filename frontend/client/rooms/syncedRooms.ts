// The rooms of a first full sync as the server sent it, read before the SDK
// has built its own: on a large account that building takes seconds, while
// these views take milliseconds, so the sidebar can show the account at once.
// Each view answers the few questions the listing rules ask of a room, from
// the response alone; everything in it came from other people's clients and
// is checked before use.
import type { Room } from 'matrix-js-sdk'
import { asRecord, type Content, type SavedLists } from '../core'
import { listsOfRooms } from './rooms'

type Json = Record<string, unknown>

const MEMBER = 'm.room.member'

/** One event of the response, with the reads the rules make of SDK events. */
class SyncedEvent {
  constructor(private readonly raw: Json) {}

  getType(): string {
    return typeof this.raw.type === 'string' ? this.raw.type : ''
  }
  getStateKey(): string | undefined {
    return typeof this.raw.state_key === 'string' ? this.raw.state_key : undefined
  }
  getSender(): string | undefined {
    return typeof this.raw.sender === 'string' ? this.raw.sender : undefined
  }
  getContent(): Content {
    return asRecord(this.raw.content) ?? {}
  }
  getTs(): number {
    const ts = this.raw.origin_server_ts
    return typeof ts === 'number' && Number.isFinite(ts) && ts >= 0 ? ts : 0
  }
  isRedacted(): boolean {
    return asRecord(asRecord(this.raw.unsigned)?.redacted_because) !== null
  }
  isDecryptionFailure(): boolean {
    return false
  }
}

class SyncedMember {
  constructor(
    readonly roomId: string,
    readonly userId: string,
    private readonly event: SyncedEvent,
  ) {}

  get membership(): string | undefined {
    const m = this.event.getContent().membership
    return typeof m === 'string' ? m : undefined
  }
  get rawDisplayName(): string {
    const name = this.event.getContent().displayname
    return typeof name === 'string' && name ? name : this.userId
  }
  get events(): { member: SyncedEvent } {
    return { member: this.event }
  }
}

/** Final state of a room: type → state key → event. */
type State = Map<string, Map<string, SyncedEvent>>

function eventsOf(section: unknown): Json[] {
  const events = asRecord(section)?.events
  return Array.isArray(events) ? events.filter((e): e is Json => asRecord(e) !== null) : []
}

function stateOf(events: Json[]): State {
  const state: State = new Map()
  for (const raw of events) {
    const event = new SyncedEvent(raw)
    const key = event.getStateKey()
    if (key === undefined || !event.getType()) continue
    let byKey = state.get(event.getType())
    if (!byKey) state.set(event.getType(), (byKey = new Map()))
    byKey.set(key, event)
  }
  return state
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : 0
}

class SyncedRoom {
  readonly tags: Record<string, unknown>
  private readonly members = new Map<string, SyncedMember>()
  private readonly timeline: SyncedEvent[]

  constructor(
    readonly roomId: string,
    readonly myUserId: string,
    private readonly membership: 'join' | 'invite',
    private readonly state: State,
    timeline: Json[],
    private readonly counts: { total: number; highlight: number },
    private readonly joinedCount: number | null,
    tags: Content | null,
  ) {
    this.timeline = timeline.map((raw) => new SyncedEvent(raw))
    this.tags = tags ?? {}
    for (const [userId, event] of state.get(MEMBER) ?? []) {
      this.members.set(userId, new SyncedMember(roomId, userId, event))
    }
  }

  readonly currentState = {
    getStateEvents: (type: string, stateKey?: string): SyncedEvent[] | SyncedEvent | null => {
      const byKey = this.state.get(type)
      if (stateKey === undefined) return byKey ? [...byKey.values()] : []
      return byKey?.get(stateKey) ?? null
    },
  }

  private text(type: string, field: string): string {
    const value = this.state.get(type)?.get('')?.getContent()[field]
    return typeof value === 'string' ? value : ''
  }

  /** The name the SDK would give before the rules refine it. */
  get name(): string {
    const named = this.text('m.room.name', 'name') || this.text('m.room.canonical_alias', 'alias')
    if (named) return named
    const others = this.getMembers().filter(
      (m) => m.userId !== this.myUserId && (m.membership === 'join' || m.membership === 'invite'),
    )
    return others.length === 1 ? others[0]!.rawDisplayName : 'Empty room'
  }

  getMyMembership(): string {
    return this.membership
  }
  isSpaceRoom(): boolean {
    return this.state.get('m.room.create')?.get('')?.getContent().type === 'm.space'
  }
  hasEncryptionStateEvent(): boolean {
    return this.state.get('m.room.encryption')?.has('') ?? false
  }
  getUnreadNotificationCount(type: string = 'total'): number {
    return type === 'highlight' ? this.counts.highlight : this.counts.total
  }
  getJoinedMemberCount(): number {
    return this.joinedCount ?? this.getMembers().filter((m) => m.membership === 'join').length
  }
  getMember(userId: string): SyncedMember | null {
    return this.members.get(userId) ?? null
  }
  getMembers(): SyncedMember[] {
    return [...this.members.values()]
  }
  getDMInviter(): string | undefined {
    return undefined
  }
  getLiveTimeline(): { getEvents(): SyncedEvent[] } {
    return { getEvents: () => this.timeline }
  }
}

/** Notification counts of a joined room, its threads included. */
function countsOf(joined: Json): { total: number; highlight: number } {
  const room = asRecord(joined.unread_notifications)
  let total = count(room?.notification_count)
  let highlight = count(room?.highlight_count)
  for (const thread of Object.values(asRecord(joined.unread_thread_notifications) ?? {})) {
    total += count(asRecord(thread)?.notification_count)
    highlight += count(asRecord(thread)?.highlight_count)
  }
  return { total, highlight }
}

function joinedRoom(roomId: string, joined: Json, myUserId: string): SyncedRoom {
  const timeline = eventsOf(joined.timeline)
  // With state_after the server gives the state at the end of the timeline;
  // otherwise that is the state before it with the timeline's state applied.
  const after = joined['org.matrix.msc4222.state_after']
  const state = stateOf(
    after !== undefined
      ? eventsOf(after)
      : [...eventsOf(joined.state), ...timeline.filter((e) => typeof e.state_key === 'string')],
  )
  const joinedCount = asRecord(joined.summary)?.['m.joined_member_count']
  let tags: Content | null = null
  for (const event of eventsOf(joined.account_data)) {
    if (event.type === 'm.tag') tags = asRecord(asRecord(event.content)?.tags)
  }
  return new SyncedRoom(
    roomId,
    myUserId,
    'join',
    state,
    timeline,
    countsOf(joined),
    typeof joinedCount === 'number' && Number.isInteger(joinedCount) && joinedCount >= 0
      ? joinedCount
      : null,
    tags,
  )
}

function invitedRoom(roomId: string, invited: Json, myUserId: string): SyncedRoom {
  const state = stateOf(eventsOf(invited.invite_state))
  return new SyncedRoom(
    roomId,
    myUserId,
    'invite',
    state,
    [],
    { total: 0, highlight: 0 },
    null,
    null,
  )
}

export interface SyncedAccount {
  /** Views of the joined rooms and invites, to be read as the client's rooms are. */
  rooms: Room[]
  /** Every room id the account's `m.direct` lists. */
  directIds: Set<string>
}

/** The rooms and direct-room ids a full sync response holds; null when it is no such response. */
export function syncedAccount(body: unknown, myUserId: string): SyncedAccount | null {
  const response = asRecord(body)
  if (!response || typeof response.next_batch !== 'string') return null
  const directIds = new Set<string>()
  for (const event of eventsOf(response.account_data)) {
    if (event.type !== 'm.direct') continue
    for (const list of Object.values(asRecord(event.content) ?? {})) {
      if (Array.isArray(list)) for (const id of list) if (typeof id === 'string') directIds.add(id)
    }
  }
  const rooms: SyncedRoom[] = []
  const sections = asRecord(response.rooms)
  for (const [id, joined] of Object.entries(asRecord(sections?.join) ?? {})) {
    const room = asRecord(joined)
    if (room) rooms.push(joinedRoom(id, room, myUserId))
  }
  for (const [id, invited] of Object.entries(asRecord(sections?.invite) ?? {})) {
    const room = asRecord(invited)
    if (room) rooms.push(invitedRoom(id, room, myUserId))
  }
  // The listing rules read rooms through the few methods these views answer.
  return { rooms: rooms as unknown as Room[], directIds }
}

/** The room and space lists a first full sync gives; null when it is no such response. */
export function listsOfFirstSync(body: unknown, myUserId: string): SavedLists | null {
  const account = syncedAccount(body, myUserId)
  return account ? listsOfRooms(account.rooms, account.directIds) : null
}
