import { ClientPrefix, Method, type MatrixClient } from 'matrix-js-sdk'
import {
  getRemoteProfile,
  getPresence,
  type PresenceState,
  asRecord,
  externalLabel,
  ownServerName,
  roomDisplayName,
  serverNameOf,
  getRoomMembers,
} from '../rooms'
import {
  type MemberRole,
  errcodeOf,
  getClient,
  onStartReset,
  presenceStatus,
  requireClient,
} from '../core'
import { uploadMedia, avatarHttpUrl } from '../media'

// Who people are: the user's own profile and status, other people's cards,
// extended profile fields and the ignore list.

const OWN_AVATAR_SIZE = 96
const CARD_USER_AVATAR_SIZE = 192
const STATUS_RETRIES = 5
const RETRY_DEFAULT_MS = 1500
const RETRY_MAX_MS = 11_000
const MUTUAL_ROOM_PAGES = 50
const UNSTABLE_MUTUAL = `${ClientPrefix.Unstable}/uk.half-shot.msc2666/user`

export interface ProfileDto {
  userId: string
  displayName: string
  avatarUrl?: string
}

export interface UserCardDto {
  userId: string
  displayName: string
  avatarUrl?: string
  presence: PresenceState
  statusMsg?: string
  lastActiveTs?: number
  role?: MemberRole
  isMe: boolean
  isIgnored: boolean
  external?: string
}

export interface UserCardExtrasDto {
  verified?: boolean
  sharedRooms?: string[]
  bio?: string
  timezone?: string
}

export interface ExtendedProfile {
  bio?: string
  timezone?: string
}

// What this run set or loaded, ahead of what sync has brought so far: the
// server's echo of a change can take a while to come back.
const mine: { avatarMxc?: string; displayName?: string; statusMsg?: string } = {}
onStartReset(() => {
  delete mine.avatarMxc
  delete mine.displayName
  delete mine.statusMsg
})

// Every presence the tracker sends carries the status set here.
presenceStatus.message = () => getMyStatusMessage() || undefined

/** "@alice:example.org" → "alice". */
function localPart(userId: string): string {
  const bare = userId.replace(/^@/, '')
  const colon = bare.indexOf(':')
  return colon < 0 ? bare : bare.slice(0, colon)
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value ? value : undefined
}

export function getMyProfile(): ProfileDto | null {
  const client = getClient()
  const userId = client?.getUserId()
  if (!client || !userId) return null
  const known = client.getUser(userId)
  const knownName = known?.displayName && known.displayName !== userId ? known.displayName : ''
  const profile: ProfileDto = {
    userId,
    displayName: mine.displayName || knownName || localPart(userId),
  }
  const avatarUrl = avatarHttpUrl(mine.avatarMxc ?? known?.avatarUrl, OWN_AVATAR_SIZE)
  if (avatarUrl !== undefined) profile.avatarUrl = avatarUrl
  return profile
}

export async function loadMyProfileFromServer(): Promise<void> {
  const client = getClient()
  const userId = client?.getUserId()
  if (!client || !userId) return
  try {
    const answer = asRecord(await client.getProfileInfo(userId))
    mine.avatarMxc = text(answer?.avatar_url)
    mine.displayName = text(answer?.displayname)
  } catch {
    // The profile shown falls back to what sync knows.
  }
}

function myUserId(client: MatrixClient): string {
  const userId = client.getUserId()
  if (!userId) throw new Error('Not connected')
  return userId
}

export async function setDisplayName(name: string): Promise<void> {
  const client = requireClient()
  const path = `/profile/${encodeURIComponent(myUserId(client))}/displayname`
  await client.http.authedRequest(Method.Put, path, undefined, { displayname: name })
  mine.displayName = name
}

export async function setMyAvatar(file: File): Promise<void> {
  const client = requireClient()
  const uri = await uploadMedia(file, { name: file.name, type: file.type })
  const path = `/profile/${encodeURIComponent(myUserId(client))}/avatar_url`
  await client.http.authedRequest(Method.Put, path, undefined, { avatar_url: uri })
  mine.avatarMxc = uri
}

export function getMyStatusMessage(): string {
  if (mine.statusMsg !== undefined) return mine.statusMsg
  const client = getClient()
  const userId = client?.getUserId()
  return (userId && client?.getUser(userId)?.presenceStatusMsg) || ''
}

function retryAfterMs(err: unknown): number {
  const data = asRecord(asRecord(err)?.data)
  const wait = data?.retry_after_ms
  const ms = typeof wait === 'number' && wait >= 0 ? wait : RETRY_DEFAULT_MS
  return Math.min(ms, RETRY_MAX_MS)
}

function isRateLimited(err: unknown): boolean {
  return asRecord(err)?.httpStatus === 429 || errcodeOf(err) === 'M_LIMIT_EXCEEDED'
}

/** Sets the status; setting one always shows the user as online. */
export async function setMyStatusMessage(message: string): Promise<void> {
  const client = requireClient()
  const userId = myUserId(client)
  const status = message.trim()
  mine.statusMsg = status
  const user = client.getUser(userId)
  if (user) user.presenceStatusMsg = status || undefined
  for (let attempt = 0; ; attempt++) {
    try {
      await client.setPresence({ presence: 'online', status_msg: status })
      return
    } catch (err) {
      if (!isRateLimited(err) || attempt >= STATUS_RETRIES) throw err
      await new Promise((resolve) => setTimeout(resolve, retryAfterMs(err)))
    }
  }
}

// ---- extended profile fields ----

export async function supportsExtendedProfiles(): Promise<boolean> {
  try {
    return (await getClient()?.doesServerSupportExtendedProfiles()) ?? false
  } catch {
    return false
  }
}

function extendedOf(profile: unknown): ExtendedProfile {
  const fields = asRecord(profile)
  const out: ExtendedProfile = {}
  if (typeof fields?.['m.bio'] === 'string') out.bio = fields['m.bio']
  if (typeof fields?.['m.tz'] === 'string') out.timezone = fields['m.tz']
  return out
}

export async function getMyExtendedProfile(): Promise<ExtendedProfile> {
  const client = getClient()
  const userId = client?.getUserId()
  if (!client || !userId) return {}
  try {
    return extendedOf(await client.getExtendedProfile(userId))
  } catch {
    return {}
  }
}

async function setExtendedField(key: 'm.bio' | 'm.tz', value: string): Promise<void> {
  const client = requireClient()
  const trimmed = value.trim()
  if (trimmed) await client.setExtendedProfileProperty(key, trimmed)
  else await client.deleteExtendedProfileProperty(key)
}

export const setMyBio = (bio: string) => setExtendedField('m.bio', bio)
export const setMyTimezone = (tz: string) => setExtendedField('m.tz', tz)

// ---- other people ----

export async function getUserCard(userId: string, roomId?: string): Promise<UserCardDto> {
  const client = getClient()
  let displayName: string | undefined
  let avatarUrl: string | undefined
  let role: MemberRole | undefined
  if (roomId) {
    const members = getRoomMembers(roomId)
    const member = members.find((m) => m.userId === userId)
    if (member) {
      displayName = member.displayName !== userId ? member.displayName : undefined
      avatarUrl = member.avatarUrl
      if (members.length > 2) role = member.role
    }
  }
  const known = client?.getUser(userId)
  if (!displayName && known?.displayName && known.displayName !== userId) {
    displayName = known.displayName
    avatarUrl ??= avatarHttpUrl(known.avatarUrl, CARD_USER_AVATAR_SIZE)
  }
  if (!displayName) {
    const remote = await getRemoteProfile(userId)
    displayName = remote?.displayName
    avatarUrl ??= remote?.avatarUrl
  }

  const me = client?.getUserId() ?? null
  const isMe = userId === me
  const card: UserCardDto = {
    userId,
    displayName: displayName || localPart(userId),
    presence: getPresence(userId),
    isMe,
    isIgnored: client?.isUserIgnored(userId) ?? false,
  }
  if (avatarUrl !== undefined) card.avatarUrl = avatarUrl
  const statusMsg = isMe ? getMyStatusMessage() : known?.presenceStatusMsg
  if (statusMsg) card.statusMsg = statusMsg
  if (known && typeof known.lastActiveAgo === 'number' && known.lastPresenceTs > 0) {
    const lastActiveTs = known.getLastActiveTs()
    if (lastActiveTs > 0) card.lastActiveTs = lastActiveTs
  }
  if (role) card.role = role
  const server = serverNameOf(userId)
  if (server && server !== ownServerName()) card.external = externalLabel(server)
  return card
}

function batchOf(answer: Record<string, unknown> | null): string | undefined {
  return text(answer?.next_batch) ?? text(answer?.next_batch_token)
}

/**
 * Room ids shared with a user, through whichever form of the mutual-rooms
 * extension the server advertises; null when it has none. Pages are followed
 * until the server stops giving a token (or repeats one).
 */
async function mutualRoomIds(client: MatrixClient, userId: string): Promise<string[] | null> {
  const features = asRecord((await client.getVersions()).unstable_features) ?? {}
  const has = (name: string) => features[name] === true
  let page: (from: string | undefined) => [string, Record<string, string>, string]
  if (has('uk.half-shot.msc2666.query_mutual_rooms.stable')) {
    page = (from) => [
      '/mutual_rooms',
      { user_id: userId, ...(from ? { from } : {}) },
      '/_matrix/client/v1',
    ]
  } else if (has('uk.half-shot.msc2666.query_mutual_rooms')) {
    page = (from) => [
      '/mutual_rooms',
      { user_id: userId, ...(from ? { batch_token: from } : {}) },
      UNSTABLE_MUTUAL,
    ]
  } else if (has('uk.half-shot.msc2666.mutual_rooms') || has('uk.half-shot.msc2666')) {
    const form = has('uk.half-shot.msc2666.mutual_rooms') ? 'mutual_rooms' : 'shared_rooms'
    page = () => [`/${form}/${encodeURIComponent(userId)}`, {}, UNSTABLE_MUTUAL]
  } else {
    return null
  }
  const ids: string[] = []
  const seen = new Set<string>()
  let from: string | undefined
  for (let n = 0; n < MUTUAL_ROOM_PAGES; n++) {
    const [path, query, prefix] = page(from)
    const answer = asRecord(
      await client.http.authedRequest(Method.Get, path, query, undefined, { prefix }),
    )
    const joined = answer?.joined
    if (Array.isArray(joined))
      ids.push(...joined.filter((id): id is string => typeof id === 'string'))
    from = batchOf(answer)
    if (!from || seen.has(from)) break
    seen.add(from)
  }
  return ids
}

export async function getUserCardExtras(userId: string): Promise<UserCardExtrasDto> {
  const client = getClient()
  const extras: UserCardExtrasDto = {}
  if (!client) return extras
  const crypto = client.getCrypto()
  const verified = crypto
    ? (async () => {
        await crypto.getUserDeviceInfo([userId], true).catch(() => undefined)
        extras.verified = (await crypto.getUserVerificationStatus(userId)).isVerified()
      })()
    : null
  const shared = (async () => {
    const ids = await mutualRoomIds(client, userId)
    if (!ids) return
    const names: string[] = []
    for (const id of ids) {
      const room = client.getRoom(id)
      if (room) names.push(roomDisplayName(room))
    }
    extras.sharedRooms = names
  })()
  const profile = (async () => {
    if (!(await client.doesServerSupportExtendedProfiles())) return
    Object.assign(extras, extendedOf(await client.getExtendedProfile(userId)))
  })()
  await Promise.allSettled([verified, shared, profile])
  return extras
}

export async function setUserIgnored(userId: string, ignored: boolean): Promise<void> {
  const client = requireClient()
  const current = client.getIgnoredUsers().filter((id) => id !== userId)
  await client.setIgnoredUsers(ignored ? [...current, userId] : current)
}
