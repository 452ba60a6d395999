// The room list is read again after every burst of activity, and building a
// record reads a room's state, members and timeline: with a thousand rooms
// that was most of each refresh. Records are kept per room and rebuilt only
// for rooms the client reported something about since the last listing.
import {
  ClientEvent,
  type MatrixClient,
  type MatrixEvent,
  MatrixEventEvent,
  type Room,
  RoomEvent,
  type RoomMember,
  RoomMemberEvent,
  type RoomState,
  RoomStateEvent,
} from 'matrix-js-sdk'
import { onStartReset } from '../core'

/** Every record is rebuilt at least this often, should some change go unreported. */
export const FULL_REBUILD_MS = 15_000

export class RoomRecordCache<T> {
  private readonly records = new Map<string, T>()
  private readonly changed = new Set<string>()
  private everything = true
  private lastFull = Number.NEGATIVE_INFINITY

  constructor(private readonly now: () => number = () => Date.now()) {}

  roomChanged(roomId: string | undefined | null): void {
    if (roomId) this.changed.add(roomId)
    else this.everything = true
  }

  allChanged(): void {
    this.everything = true
  }

  /**
   * The records of `rooms` in their order, building those that changed, or
   * whose kept record `stillTrue` finds out of date (counts the client
   * changes without an event). Rooms no longer listed are forgotten.
   */
  list<R extends { roomId: string }>(
    rooms: readonly R[],
    build: (room: R) => T,
    stillTrue: (record: T, room: R) => boolean = () => true,
  ): T[] {
    const full = this.everything || this.now() - this.lastFull >= FULL_REBUILD_MS
    const out: T[] = []
    const seen = new Set<string>()
    for (const room of rooms) {
      seen.add(room.roomId)
      let record = full || this.changed.has(room.roomId) ? undefined : this.records.get(room.roomId)
      if (record !== undefined && !stillTrue(record, room)) record = undefined
      if (record === undefined) {
        record = build(room)
        this.records.set(room.roomId, record)
      }
      out.push(record)
    }
    for (const id of this.records.keys()) if (!seen.has(id)) this.records.delete(id)
    if (full) this.lastFull = this.now()
    this.changed.clear()
    this.everything = false
    return out
  }

  clear(): void {
    this.records.clear()
    this.changed.clear()
    this.everything = true
    this.lastFull = Number.NEGATIVE_INFINITY
  }
}

export const roomRecords = new RoomRecordCache<unknown>()
onStartReset(() => roomRecords.clear())

// Account data that changes what every record says: who is a direct partner,
// whom the user ignores, and the rules that decide what counts as unread.
const EVERY_ROOM_DATA = new Set(['m.direct', 'm.ignored_user_list', 'm.push_rules'])

/** Listens for what changes a room's record; returns the removal of every listener. */
export function trackRoomChanges(client: MatrixClient): () => void {
  const byEvent = (event: MatrixEvent) => roomRecords.roomChanged(event.getRoomId())
  const byRoom = (_event: unknown, room: Room | undefined) =>
    room ? roomRecords.roomChanged(room.roomId) : roomRecords.allChanged()
  const byState = (_event: MatrixEvent, state: RoomState) => roomRecords.roomChanged(state.roomId)
  const byMember = (_event: MatrixEvent, member: RoomMember) =>
    roomRecords.roomChanged(member.roomId)
  const byRoomOnly = (room: Room) => roomRecords.roomChanged(room.roomId)
  const byAccountData = (event: MatrixEvent) => {
    if (EVERY_ROOM_DATA.has(event.getType())) roomRecords.allChanged()
  }
  const listeners: [string, (...args: never[]) => void][] = [
    [RoomEvent.Timeline, byEvent],
    [RoomEvent.LocalEchoUpdated, byEvent],
    [RoomEvent.Redaction, byEvent],
    [MatrixEventEvent.Decrypted, byEvent],
    [RoomEvent.Receipt, byRoom],
    [RoomEvent.Tags, byRoom],
    [RoomEvent.AccountData, byRoom],
    [RoomEvent.MyMembership, byRoomOnly],
    [RoomEvent.Name, byRoomOnly],
    [
      RoomEvent.TimelineReset,
      (room: Room | undefined) =>
        room ? roomRecords.roomChanged(room.roomId) : roomRecords.allChanged(),
    ],
    [RoomStateEvent.Events, byState],
    [RoomStateEvent.Members, byState],
    [RoomMemberEvent.Membership, byMember],
    [RoomMemberEvent.Name, byMember],
    [ClientEvent.Room, byRoomOnly],
    [ClientEvent.DeleteRoom, () => roomRecords.allChanged()],
    [ClientEvent.AccountData, byAccountData],
  ]
  const target = client as unknown as {
    on(event: string, fn: (...args: never[]) => void): unknown
    off(event: string, fn: (...args: never[]) => void): unknown
  }
  for (const [event, fn] of listeners) target.on(event, fn)
  return () => {
    for (const [event, fn] of listeners) target.off(event, fn)
  }
}
