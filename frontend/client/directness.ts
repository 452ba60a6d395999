import { EventType, KnownMembership, type MatrixClient, type Room } from 'matrix-js-sdk'

/** Every room listed under any user in the m.direct account data. */
export function directRoomIdSet(client: MatrixClient): Set<string> {
  const content = client.getAccountData(EventType.Direct)?.getContent() ?? {}
  const ids = new Set<string>()
  for (const list of Object.values(content)) {
    if (Array.isArray(list)) for (const id of list) if (typeof id === 'string') ids.add(id)
  }
  return ids
}

export function isTwoPersonRoomOf(room: Room): boolean {
  if (room.getMyMembership() !== KnownMembership.Join) return false
  if (room.currentState.getStateEvents(EventType.RoomName, '')) return false
  const people = room
    .getMembers()
    .filter((m) => m.membership === KnownMembership.Join || m.membership === KnownMembership.Invite)
  return people.length === 2
}

export function isDirectRoom(client: MatrixClient, room: Room): boolean {
  return directRoomIdSet(client).has(room.roomId) || isTwoPersonRoomOf(room)
}
