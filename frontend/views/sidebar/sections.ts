// Which sections the room list shows, in what order, and the small rules its
// rows follow. Plain functions of plain records, so every case can be tried
// without mounting the list.
import type { RoomDto, SpaceDto } from '@/client/core'
import { cappedCount } from './badge'

export type SectionKey =
  'spaceInvite' | 'invites' | 'quick' | 'everywhere' | 'fav' | 'convo' | 'joinable' | 'dm'

/** The three sections the user may reorder, hide and fold. */
export const HOME_SECTIONS = ['fav', 'convo', 'dm'] as const
export type HomeSection = (typeof HOME_SECTIONS)[number]

export const isHomeSection = (key: string): key is HomeSection =>
  (HOME_SECTIONS as readonly string[]).includes(key)

export interface Placement {
  simpleChannels: boolean
  /** "home" or the selected space's id. */
  activeSpaceId: string
  spaceInvite: boolean
  invites: boolean
  favorites: boolean
  conversations: boolean
  joinable: boolean
  order: readonly string[]
  hidden: readonly string[]
}

export const isHomeLike = (simpleChannels: boolean, activeSpaceId: string) =>
  simpleChannels || activeSpaceId === 'home'

// Inside a space every section has a fixed place: the space's own
// conversations first, then what belongs to no space under "everywhere".
const SPACE_POSITION: Record<SectionKey, number> = {
  spaceInvite: 0,
  convo: 1,
  joinable: 2,
  everywhere: 3,
  invites: 4,
  quick: 5,
  fav: 6,
  dm: 7,
}

// At home the extras come first, in this order, then the user's arrangement.
const AHEAD_OF_HOME: readonly SectionKey[] = ['spaceInvite', 'invites', 'quick', 'joinable']

export function placeSections(p: Placement): SectionKey[] {
  const homeLike = isHomeLike(p.simpleChannels, p.activeSpaceId)
  const hiddenHere = (key: HomeSection) => homeLike && p.hidden.includes(key)
  const shown: Record<SectionKey, boolean> = {
    spaceInvite: p.spaceInvite,
    invites: p.invites,
    quick: !p.simpleChannels,
    everywhere: !homeLike,
    fav: p.favorites && !hiddenHere('fav'),
    convo: !hiddenHere('convo') && (p.conversations || !homeLike),
    joinable: p.activeSpaceId !== 'home' && p.joinable,
    dm: !hiddenHere('dm'),
  }
  const position = (key: SectionKey): number => {
    if (!homeLike) return SPACE_POSITION[key]
    if (isHomeSection(key)) return AHEAD_OF_HOME.length + p.order.indexOf(key)
    return AHEAD_OF_HOME.indexOf(key)
  }
  return (Object.keys(shown) as SectionKey[])
    .filter((key) => shown[key])
    .sort((a, b) => position(a) - position(b))
}

/** The conversations header: a plain title, or a note that these are in no branch. */
export function conversationLabel(
  simpleChannels: boolean,
  homeLike: boolean,
  hasSpaces: boolean,
): { title: string; note: string } {
  if (!simpleChannels && homeLike && hasSpaces)
    return { title: 'Ungrouped', note: '· not in a branch' }
  return { title: 'Conversations', note: '' }
}

export const DMS_IN_SPACE = 5

/**
 * Direct messages inside a space are a short reminder, not the full list: the
 * first few, plus any that want attention or are open. The rest are counted.
 */
export function visibleDirects(
  directs: readonly RoomDto[],
  homeLike: boolean,
  activeRoomId: string | null,
): { rows: readonly RoomDto[]; more: number } {
  if (homeLike) return { rows: directs, more: 0 }
  const rows = directs.filter(
    (r, i) => i < DMS_IN_SPACE || r.unread > 0 || r.mentionHighlight > 0 || r.id === activeRoomId,
  )
  return { rows, more: directs.length - rows.length }
}

/** Room id → name of the first space (in list order) that holds it. */
export function firstSpaceNames(spaces: readonly SpaceDto[]): Map<string, string> {
  const names = new Map<string, string>()
  for (const space of spaces)
    for (const id of space.childRoomIds) if (!names.has(id)) names.set(id, space.name)
  return names
}

export type RowPicture = 'avatar' | 'hash' | 'hashTile'

/** DMs always show a face; rooms a picture when they have one, else a "#". */
export function rowPicture(
  kind: HomeSection,
  direct: boolean,
  hasAvatar: boolean,
  simpleChannels: boolean,
): RowPicture {
  if (kind === 'dm' || direct) return 'avatar'
  if (simpleChannels) return 'hash'
  return hasAvatar ? 'avatar' : 'hashTile'
}

/** Mentions are shown in full so none is hidden behind "99+"; plain unread is capped. */
export function rowBadge(
  unread: number,
  mentions: number,
): { text: string; mention: boolean } | null {
  if (mentions > 0) return { text: String(mentions), mention: true }
  if (unread > 0) return { text: cappedCount(unread), mention: false }
  return null
}
