import { KnownMembership, Method, type MatrixClient } from 'matrix-js-sdk'
import {
  type PublicRoomDto,
  type RemoteProfile,
  type RoomPreviewDto,
  type SpaceChildDto,
  type SpaceMetaDto,
  type UserHitDto,
  errcodeOf,
  asRecord,
  getClient,
  isCurrentStart,
  onStartReset,
  requireClient,
  state,
} from '../core'
import { avatarHttpUrl } from '../media'

// Lookups that go to the homeserver: space hierarchies, the public room
// directory, room previews, the user directory and profiles. Answers come from
// servers we do not control, so every field is type-checked before use.

const AVATAR_SIZE = 96
const PUBLIC_ROOMS_LIMIT = 40
const USER_SEARCH_LIMIT = 20
const SUMMARY_PREFIX = '/_matrix/client/unstable/im.nheko.summary'
// "@", a local part without ":" or spaces, ":", and a server name with a dot.
const FULL_USER_ID = /^@[^:\s]+:[^\s]*\.[^\s]*$/

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value ? value : undefined
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
}

/** One room as the hierarchy, directory and summary endpoints describe it. */
interface DirectoryEntry {
  id: string
  name?: string
  alias?: string
  topic?: string
  memberCount: number
  avatarMxc?: string
  isSpace: boolean
  childrenState: unknown[]
}

function readEntry(raw: unknown): DirectoryEntry | null {
  const r = asRecord(raw)
  const id = text(r?.room_id)
  if (!r || !id) return null
  return {
    id,
    name: text(r.name),
    alias: text(r.canonical_alias),
    topic: text(r.topic),
    memberCount: count(r.num_joined_members),
    avatarMxc: text(r.avatar_url),
    isSpace: r.room_type === 'm.space',
    childrenState: Array.isArray(r.children_state) ? r.children_state : [],
  }
}

function readEntries(list: unknown): DirectoryEntry[] {
  if (!Array.isArray(list)) return []
  return list.map(readEntry).filter((e): e is DirectoryEntry => e !== null)
}

function isJoinedLocally(client: MatrixClient, roomId: string): boolean {
  return client.getRoom(roomId)?.getMyMembership() === KnownMembership.Join
}

/** The first page of a space's direct children; enough for the space browser. */
async function spaceHierarchy(client: MatrixClient, spaceId: string): Promise<DirectoryEntry[]> {
  const answer = await client.getRoomHierarchy(spaceId, 50, 1, false)
  return readEntries(asRecord(answer)?.rooms)
}

function suggestedChildren(space: DirectoryEntry | undefined): Set<string> {
  const ids = new Set<string>()
  for (const raw of space?.childrenState ?? []) {
    const link = asRecord(raw)
    const key = text(link?.state_key)
    if (key && asRecord(link?.content)?.suggested === true) ids.add(key)
  }
  return ids
}

export async function getSpaceChildren(spaceId: string): Promise<SpaceChildDto[]> {
  const client = getClient()
  if (!client) return []
  try {
    const entries = await spaceHierarchy(client, spaceId)
    const suggested = suggestedChildren(entries.find((e) => e.id === spaceId))
    return entries
      .filter((e) => e.id !== spaceId)
      .map((e) => {
        const dto: SpaceChildDto = {
          id: e.id,
          name: e.name ?? e.alias ?? e.id,
          memberCount: e.memberCount,
          joined: isJoinedLocally(client, e.id),
          isSpace: e.isSpace,
          suggested: suggested.has(e.id),
        }
        if (e.topic) dto.topic = e.topic
        const avatarUrl = avatarHttpUrl(e.avatarMxc, AVATAR_SIZE)
        if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
        return dto
      })
  } catch {
    return []
  }
}

// Space cards are drawn often and spaces change rarely, so one answer per space
// serves the whole start. A space we could not read stays unread, too, rather
// than being asked for again on every redraw.
const spaceMetaCache = new Map<string, SpaceMetaDto | null>()
onStartReset(() => spaceMetaCache.clear())

/** Joining a space changes what we may see of it. */
export function forgetSpaceMeta(spaceId: string): void {
  spaceMetaCache.delete(spaceId)
}

export async function getSpaceMeta(spaceId: string): Promise<SpaceMetaDto | null> {
  const cached = spaceMetaCache.get(spaceId)
  if (cached !== undefined) return cached
  const client = getClient()
  if (!client) return null
  const generation = state.generation
  let meta: SpaceMetaDto | null = null
  try {
    const entries = await spaceHierarchy(client, spaceId)
    const own = entries.find((e) => e.id === spaceId)
    if (own?.name) {
      meta = {
        id: spaceId,
        name: own.name,
        memberCount: own.memberCount,
        childCount: entries.length - 1,
      }
      const avatarUrl = avatarHttpUrl(own.avatarMxc, AVATAR_SIZE)
      if (avatarUrl !== undefined) meta.avatarUrl = avatarUrl
    }
  } catch {
    meta = null
  }
  // An answer that arrives after an account switch belongs to the old account.
  if (isCurrentStart(generation)) spaceMetaCache.set(spaceId, meta)
  return meta
}

function publicRoomDto(client: MatrixClient, e: DirectoryEntry): PublicRoomDto {
  const dto: PublicRoomDto = {
    id: e.id,
    name: e.name ?? e.alias ?? e.id,
    memberCount: e.memberCount,
    joined: isJoinedLocally(client, e.id),
    isSpace: e.isSpace,
  }
  if (e.topic) dto.topic = e.topic
  const avatarUrl = avatarHttpUrl(e.avatarMxc, AVATAR_SIZE)
  if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
  if (e.alias) dto.alias = e.alias
  return dto
}

export async function searchPublicRooms(term: string): Promise<PublicRoomDto[]> {
  const client = getClient()
  if (!client) return []
  const trimmed = term.trim()
  const answer = trimmed
    ? await client.publicRooms({
        limit: PUBLIC_ROOMS_LIMIT,
        filter: { generic_search_term: trimmed },
      })
    : await client.publicRooms({ limit: PUBLIC_ROOMS_LIMIT })
  return readEntries(asRecord(answer)?.chunk).map((e) => publicRoomDto(client, e))
}

export async function joinPublicRoom(roomIdOrAlias: string): Promise<string> {
  const client = requireClient()
  const room = await client.joinRoom(roomIdOrAlias)
  return room.roomId
}

async function roomSummary(client: MatrixClient, idOrAlias: string): Promise<unknown> {
  const encoded = encodeURIComponent(idOrAlias)
  const options = { prefix: SUMMARY_PREFIX }
  try {
    return await client.http.authedRequest(
      Method.Get,
      `/summary/${encoded}`,
      undefined,
      undefined,
      options,
    )
  } catch (err) {
    // Servers that implemented the earlier draft answer only the older path.
    if (errcodeOf(err) !== 'M_UNRECOGNIZED') throw err
    return await client.http.authedRequest(
      Method.Get,
      `/rooms/${encoded}/summary`,
      undefined,
      undefined,
      options,
    )
  }
}

export async function getRoomPreview(roomIdOrAlias: string): Promise<RoomPreviewDto | null> {
  const client = getClient()
  if (!client) return null
  try {
    const entry = readEntry(await roomSummary(client, roomIdOrAlias))
    if (!entry) return null
    const dto: RoomPreviewDto = {
      id: entry.id,
      name: entry.name ?? entry.alias ?? roomIdOrAlias,
      memberCount: entry.memberCount,
    }
    if (entry.topic) dto.topic = entry.topic
    return dto
  } catch {
    return null
  }
}

// Profiles of other people change rarely and are asked for whenever a name or
// avatar is drawn, so one lookup per user serves the whole run, across account
// switches too. The raw avatar URI is kept, not an address: the address is made
// from the homeserver of whichever account is active when it is read, so a
// cached entry never points one account's media requests at another's server.
interface RawProfile {
  displayName?: string
  avatarMxc?: string
}
const profileCache = new Map<string, Promise<RawProfile | null>>()

async function fetchProfile(client: MatrixClient, userId: string): Promise<RawProfile | null> {
  try {
    const answer = asRecord(await client.getProfileInfo(userId))
    return { displayName: text(answer?.displayname), avatarMxc: text(answer?.avatar_url) }
  } catch {
    return null
  }
}

export async function getRemoteProfile(userId: string): Promise<RemoteProfile | null> {
  const client = getClient()
  if (!client) return null
  let entry = profileCache.get(userId)
  if (!entry) {
    entry = fetchProfile(client, userId)
    profileCache.set(userId, entry)
  }
  const raw = await entry
  if (!raw) return null
  const profile: RemoteProfile = {}
  if (raw.displayName) profile.displayName = raw.displayName
  const avatarUrl = avatarHttpUrl(raw.avatarMxc, AVATAR_SIZE)
  if (avatarUrl !== undefined) profile.avatarUrl = avatarUrl
  return profile
}

function userHit(userId: string, displayName: string | undefined, avatarUrl?: string): UserHitDto {
  const hit: UserHitDto = { userId, displayName: displayName || userId }
  if (avatarUrl !== undefined) hit.avatarUrl = avatarUrl
  return hit
}

/**
 * People matching a search. A complete user id goes first even when the
 * directory does not know it (people on other servers often are not listed).
 */
export async function searchUsers(term: string): Promise<UserHitDto[]> {
  const client = getClient()
  if (!client) return []
  const trimmed = term.trim()
  if (!trimmed) return []
  const me = client.getUserId()
  const hits: UserHitDto[] = []
  const listed = new Set<string>()
  if (FULL_USER_ID.test(trimmed) && trimmed !== me) {
    const profile = await getRemoteProfile(trimmed)
    hits.push(userHit(trimmed, profile?.displayName, profile?.avatarUrl))
    listed.add(trimmed)
  }
  try {
    const answer = await client.searchUserDirectory({ term: trimmed, limit: USER_SEARCH_LIMIT })
    const results = asRecord(answer)?.results
    for (const raw of Array.isArray(results) ? results : []) {
      const r = asRecord(raw)
      const userId = text(r?.user_id)
      if (!r || !userId || userId === me || listed.has(userId)) continue
      listed.add(userId)
      hits.push(
        userHit(userId, text(r.display_name), avatarHttpUrl(text(r.avatar_url), AVATAR_SIZE)),
      )
    }
  } catch {
    // The directory is a convenience; a typed full id still stands on its own.
  }
  return hits
}
