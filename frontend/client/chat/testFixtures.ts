// Room and space records for the chat store's tests: a plain default, and
// what a test cares about on top.
import type { RoomDto, SpaceDto } from '../core'

export const room = (id: string, over: Partial<RoomDto> = {}): RoomDto => ({
  id,
  name: id,
  isDirect: false,
  lastTs: 0,
  unread: 0,
  mentionHighlight: 0,
  memberCount: 2,
  pendingInvite: false,
  isEncrypted: false,
  isFavourite: false,
  canAddToSpace: true,
  dmPartnerPending: false,
  ...over,
})

export const space = (id: string, children: string[]): SpaceDto => ({
  id,
  name: id,
  childRoomIds: children,
  canManage: true,
  pendingInvite: false,
  isPublic: false,
})

/** A promise and its resolver, for answers that must arrive at a chosen moment. */
export function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}
