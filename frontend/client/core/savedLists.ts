// The room and space lists as an account's last session left them, so the
// next start can paint the sidebar at once instead of after the saved sync
// has been read and processed. One record per account in a small database of
// its own. Only what the sidebar draws is kept: no tokens, and no message
// text (the last-message line is dropped).
import type { RoomDto, SpaceDto } from './dto'

export const SAVED_LISTS_DATABASE = 'velmo-lists'
const STORE = 'lists'
/** Raised whenever the records change shape; older records are then ignored. */
const FORMAT = 1

export interface SavedLists {
  rooms: RoomDto[]
  spaces: SpaceDto[]
}

interface StoredLists extends SavedLists {
  format: number
  userId: string
  savedAt: number
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result)
    req.onerror = () => reject(req.error ?? new Error('IndexedDB request failed'))
  })
}

let opening: Promise<IDBDatabase> | null = null

/** One connection for the page, opened on first use. */
function database(): Promise<IDBDatabase> {
  if (!opening) {
    opening = new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(SAVED_LISTS_DATABASE, 1)
      req.onupgradeneeded = () => req.result.createObjectStore(STORE)
      req.onsuccess = () => {
        const db = req.result
        // A reset of local data deletes the database: let it, and reopen later.
        db.onversionchange = () => {
          db.close()
          opening = null
        }
        resolve(db)
      }
      req.onerror = () => reject(req.error ?? new Error('IndexedDB open failed'))
      req.onblocked = () => reject(new Error('IndexedDB open blocked'))
    }).catch((err: unknown) => {
      opening = null
      throw err
    })
  }
  return opening
}

const isText = (v: unknown) => typeof v === 'string'
const isOptionalText = (v: unknown) => v === undefined || typeof v === 'string'
const isCount = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v >= 0
const isFlag = (v: unknown) => typeof v === 'boolean'

function isRoomRecord(v: unknown): v is RoomDto {
  if (typeof v !== 'object' || v === null) return false
  const r = v as Record<string, unknown>
  return (
    isText(r.id) &&
    isText(r.name) &&
    isFlag(r.isDirect) &&
    isCount(r.lastTs) &&
    isCount(r.unread) &&
    isCount(r.mentionHighlight) &&
    isCount(r.memberCount) &&
    isFlag(r.pendingInvite) &&
    isFlag(r.isEncrypted) &&
    isFlag(r.isFavourite) &&
    isFlag(r.canAddToSpace) &&
    isFlag(r.dmPartnerPending) &&
    isOptionalText(r.topic) &&
    isOptionalText(r.avatarUrl) &&
    isOptionalText(r.dmUserId) &&
    isOptionalText(r.external) &&
    isOptionalText(r.parentSpaceId) &&
    (r.retentionMs === undefined || isCount(r.retentionMs))
  )
}

function isSpaceRecord(v: unknown): v is SpaceDto {
  if (typeof v !== 'object' || v === null) return false
  const s = v as Record<string, unknown>
  return (
    isText(s.id) &&
    isText(s.name) &&
    Array.isArray(s.childRoomIds) &&
    s.childRoomIds.every(isText) &&
    isFlag(s.canManage) &&
    isFlag(s.pendingInvite) &&
    isFlag(s.isPublic) &&
    isOptionalText(s.avatarUrl) &&
    isOptionalText(s.topic) &&
    (s.memberCount === undefined || isCount(s.memberCount))
  )
}

/**
 * The account's lists as a stored value could hold them, or null for anything
 * else: another format, another account, or a damaged record. Every record is
 * checked, since the screens trust these as they trust the client's own.
 */
export function readSavedLists(value: unknown, userId: string): SavedLists | null {
  if (typeof value !== 'string') return null
  let parsed: unknown
  try {
    parsed = JSON.parse(value)
  } catch {
    return null
  }
  const stored = parsed as Partial<StoredLists> | null
  if (
    typeof stored !== 'object' ||
    stored === null ||
    stored.format !== FORMAT ||
    stored.userId !== userId ||
    !Array.isArray(stored.rooms) ||
    !Array.isArray(stored.spaces) ||
    !stored.rooms.every(isRoomRecord) ||
    !stored.spaces.every(isSpaceRecord)
  ) {
    return null
  }
  return { rooms: stored.rooms.map(withoutText), spaces: stored.spaces }
}

function withoutText(room: RoomDto): RoomDto {
  if (room.preview === undefined) return room
  const { preview: _text, ...rest } = room
  return rest
}

/** What is written for the account: the records without message text, as one string. */
export function savedListsValue(userId: string, lists: SavedLists, now = Date.now()): string {
  const stored: StoredLists = {
    format: FORMAT,
    userId,
    savedAt: now,
    rooms: lists.rooms.map(withoutText),
    spaces: lists.spaces,
  }
  return JSON.stringify(stored)
}

let early: { userId: string; lists: Promise<SavedLists | null> } | null = null

/**
 * Starts reading the account's lists as the page starts, so that the read
 * overlaps loading the screens' code instead of following it. The next load
 * for the same account takes this read's result.
 */
export function readSavedListsEarly(userId: string): void {
  early = { userId, lists: readLists(userId) }
}

/** The account's lists from its last session, or null when there are none to trust. */
export function loadSavedLists(userId: string): Promise<SavedLists | null> {
  const started = early
  early = null
  return started?.userId === userId ? started.lists : readLists(userId)
}

async function readLists(userId: string): Promise<SavedLists | null> {
  try {
    const db = await database()
    const value = await request(db.transaction(STORE).objectStore(STORE).get(userId))
    if (value === undefined) return null
    const lists = readSavedLists(value, userId)
    // Unusable: the next save replaces it; until then it is simply not used.
    if (!lists) console.info('[chat] saved room list not usable; waiting for the sync')
    return lists
  } catch {
    return null
  }
}

/** Keeps the account's lists for its next start; a refusal only costs that start its head start. */
export async function storeSavedLists(userId: string, lists: SavedLists): Promise<boolean> {
  early = null
  try {
    const db = await database()
    const tx = db.transaction(STORE, 'readwrite')
    tx.objectStore(STORE).put(savedListsValue(userId, lists), userId)
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve()
      tx.onerror = tx.onabort = () => reject(tx.error ?? new Error('IndexedDB write failed'))
    })
    return true
  } catch {
    return false
  }
}

/** Removes a signed-out account's lists. */
export async function forgetSavedLists(userId: string): Promise<void> {
  early = null
  try {
    const db = await database()
    await request(db.transaction(STORE, 'readwrite').objectStore(STORE).delete(userId))
  } catch {
    // Nothing stored, or no storage: nothing to remove.
  }
}
