// Who may do what to whom in the details panel, and the words for it. Pure
// functions of the details record, so the rules can be read (and tested) as a table.
import type { MemberDto, RoomDetailsDto } from '@/client/core'

export type MemberAction = 'admin' | 'moderator' | 'member' | 'kick' | 'ban'

type Caps = Pick<RoomDetailsDto, 'canKick' | 'canBan' | 'canChangePermissions'>
type Rights = Caps & Pick<RoomDetailsDto, 'myPowerLevel'>

/** The level each role change sets. */
export const LEVEL_OF: Record<'admin' | 'moderator' | 'member', number> = {
  admin: 100,
  moderator: 50,
  member: 0,
}

/** Members listed before "Show all N members". */
export const MEMBER_PREVIEW = 10

export function roleChip(member: Pick<MemberDto, 'role'>): 'Admin' | 'Mod' | null {
  if (member.role === 'admin') return 'Admin'
  if (member.role === 'moderator') return 'Mod'
  return null
}

/**
 * The desktop row offers its menu only to someone strictly above the member:
 * the server refuses changes to an equal or higher level anyway.
 */
export function mayManage(rights: Rights, member: Pick<MemberDto, 'powerLevel'>): boolean {
  const anyRight = rights.canKick || rights.canBan || rights.canChangePermissions
  return anyRight && rights.myPowerLevel > (member.powerLevel ?? 0)
}

/** The entries of a member's menu (or sheet), in the order they are shown. */
export function memberActions(caps: Caps, member: Pick<MemberDto, 'powerLevel'>): MemberAction[] {
  const level = member.powerLevel ?? 0
  const actions: MemberAction[] = []
  if (caps.canChangePermissions) {
    if (level < LEVEL_OF.admin) actions.push('admin')
    if (level !== LEVEL_OF.moderator) actions.push('moderator')
    if (level > LEVEL_OF.member) actions.push('member')
  }
  if (caps.canKick) actions.push('kick')
  if (caps.canBan) actions.push('ban')
  return actions
}

export const ACTION_LABEL: Record<MemberAction, string> = {
  admin: 'Make admin',
  moderator: 'Make moderator',
  member: 'Demote to member',
  kick: 'Remove from room',
  ban: 'Ban',
}

/** The phone sheet speaks of conversations where the desktop menu says room. */
export const PHONE_ACTION_LABEL: Record<MemberAction, string> = {
  ...ACTION_LABEL,
  kick: 'Remove from conversation',
}

export const KICK_CONFIRM = {
  desktop: 'Remove this person from the room?',
  phone: 'Remove this person from the conversation?',
}
export const BAN_CONFIRM = 'Ban this person? They will not be able to rejoin until unbanned.'

export function adminConfirmText(name: string): string {
  return (
    `Make ${name || 'this person'} an admin? They'll have full control of this conversation. ` +
    "Heads up — this can't be undone: because they'll match your level, you won't be able " +
    'to demote or remove them afterward. Only they can step down.'
  )
}

/** Raising someone else to admin cannot be taken back by us, so it is asked first. */
export function asksBeforeLevel(level: number, memberId: string, myUserId: string): boolean {
  return level >= LEVEL_OF.admin && memberId !== myUserId
}

/** How many people a group started from a DM will hold. */
export function groupSize(selected: number, memberCount: number): number {
  return selected + (memberCount > 0 ? memberCount : 2)
}

/** The new group: everyone already here but the user, then the people chosen. */
export function groupInvitees(
  members: readonly Pick<MemberDto, 'userId'>[],
  myUserId: string,
  selected: readonly string[],
): string[] {
  const here = members.map((m) => m.userId).filter((id) => id !== myUserId)
  return [...here, ...selected.filter((id) => !here.includes(id))]
}

/** Search hits minus the people already in the conversation. */
export function newcomers<T extends { userId: string }>(
  hits: readonly T[],
  members: readonly Pick<MemberDto, 'userId'>[],
): T[] {
  const here = new Set(members.map((m) => m.userId))
  return hits.filter((h) => !here.has(h.userId))
}

export function countLabel(n: number, one: string, many: string): string {
  return `${n}${n === 1 ? one : many}`
}
