// Call signalling over Matrix: call memberships, the ring event, focus
// discovery, OpenID tokens, TURN servers, call power levels and the media
// keys of encrypted calls. The call engine reaches the homeserver only
// through these operations and the plain session view they return.
import { ClientEvent, KnownMembership, type MatrixClient, type Room } from 'matrix-js-sdk'
import type { ReceivedToDeviceMessage } from 'matrix-js-sdk/lib/sync-accumulator'
import { MatrixRTCSessionEvent, type MatrixRTCSession } from 'matrix-js-sdk/lib/matrixrtc'
import {
  getClient,
  homeserverUrl,
  matrixRequest,
  onStartReset,
  requireClient,
  sendRoomEvent,
} from '../core'
import { CALL_KEYS_TYPE, CallKeyManager, type KeyAnnouncement } from './callKeys'

export const CALL_MEMBER_TYPE = 'org.matrix.msc3401.call.member'
export const LEGACY_CALL_MEMBER_TYPE = 'm.call.member'
export const CALL_NOTIFY_TYPE = 'org.matrix.msc4075.call.notify'
const MEMBER_TYPES = [CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE] as const
export const callEventLevels: Record<string, number> = {
  [CALL_MEMBER_TYPE]: 0,
  [LEGACY_CALL_MEMBER_TYPE]: 0,
  'm.rtc.member': 0,
}
export const MEMBERSHIP_EXPIRES_MS = 14_400_000
const CLEAR_PAUSE_MS = 120
const CLEAR_ATTEMPTS = 3

export interface RtcFocus {
  type: string
  livekit_service_url?: string
  livekit_alias?: string
}

export interface RtcMembershipView {
  userId: string
  deviceId: string
  createdTs: number
  isExpired(): boolean
}

export interface OpenIdToken {
  access_token: string
  token_type: string
  matrix_server_name: string
  expires_in: number
}

export interface IceServer {
  urls: string[]
  username?: string
  credential?: string
}

type MembershipsListener = (before: RtcMembershipView[], after: RtcMembershipView[]) => void
type KeyListener = (
  key: Uint8Array,
  index: number,
  member: { userId: string; deviceId: string },
  identity: string,
) => void

/** The live view of one room's call that the engine holds; never an SDK object. */
export interface RtcSessionView {
  readonly roomId: string
  memberships(): RtcMembershipView[]
  focusInUse(): RtcFocus | null
  isJoined(): boolean
  reemitEncryptionKeys(): void
  on(event: 'memberships_changed', fn: MembershipsListener): () => void
  on(event: 'encryption_key_changed', fn: KeyListener): () => void
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

// ---- per-start state -------------------------------------------------------

interface Held {
  view: RtcSessionView
  keyListeners: Set<KeyListener>
  keys: CallKeyManager | null
  stopKeys: (() => void) | null
}
const held = new Map<string, Held>()
let focusCache: string | null = null

onStartReset(() => {
  for (const h of held.values()) h.stopKeys?.()
  held.clear()
  focusCache = null
})

// ---- memberships -------------------------------------------------------------

/** One counted membership, read straight from room state. */
interface Counted {
  userId: string
  deviceId: string
  createdTs: number
  expiresAt: number
  foci: unknown
}

const isText = (v: unknown): v is string => typeof v === 'string'
const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v)

/**
 * The memberships that count, oldest first: well-formed, for the room-wide
 * call, not expired, of a sender still joined. The user is the event's
 * sender: a body or state key naming someone else is not believed.
 * Read from room state directly, so the answer is current the moment the
 * state is, without waiting for the SDK's session to recompute.
 */
function counted(room: Room, now = Date.now()): Counted[] {
  const out: Counted[] = []
  for (const e of room.currentState.getStateEvents(CALL_MEMBER_TYPE)) {
    const c = e.getContent()
    const sender = e.getSender()
    if (!sender || !isRecord(c) || Object.keys(c).length < 2) continue
    if (!isText(c.device_id) || !isText(c.call_id) || !isText(c.application)) continue
    if (!isRecord(c.focus_active) || !isText(c.focus_active.type)) continue
    if (
      c.foci_preferred !== undefined &&
      (!Array.isArray(c.foci_preferred) ||
        !c.foci_preferred.every((f) => isRecord(f) && isText(f.type)))
    )
      continue
    if (c.created_ts !== undefined && typeof c.created_ts !== 'number') continue
    if (c.application !== 'm.call' || c.call_id !== '') continue
    const createdTs = typeof c.created_ts === 'number' ? c.created_ts : e.getTs()
    const expiresAt =
      createdTs + (typeof c.expires === 'number' ? c.expires : MEMBERSHIP_EXPIRES_MS)
    if (expiresAt <= now) continue
    if (room.getMember(sender)?.membership !== KnownMembership.Join) continue
    out.push({
      userId: sender,
      deviceId: c.device_id,
      createdTs,
      expiresAt,
      foci: c.foci_preferred,
    })
  }
  return out.sort((a, b) => a.createdTs - b.createdTs)
}

function viewOf(m: Counted): RtcMembershipView {
  return {
    userId: m.userId,
    deviceId: m.deviceId,
    createdTs: m.createdTs,
    isExpired: () => Date.now() >= m.expiresAt,
  }
}

function firstFocus(list: unknown): RtcFocus | null {
  if (!Array.isArray(list)) return null
  const f = list[0] as RtcFocus | undefined
  return f && typeof f.type === 'string' ? f : null
}

function sessionOf(client: MatrixClient, roomId: string): [Room, MatrixRTCSession] | null {
  const room = client.getRoom(roomId)
  if (!room) return null
  return [room, client.matrixRTC.getRoomSession(room)]
}

function makeView(client: MatrixClient, roomId: string): Held {
  const keyListeners = new Set<KeyListener>()
  const entry: Held = {
    view: null as unknown as RtcSessionView,
    keyListeners,
    keys: null,
    stopKeys: null,
  }
  const current = () => sessionOf(client, roomId)
  entry.view = {
    roomId,
    memberships() {
      const s = current()
      return s ? counted(s[0]).map(viewOf) : []
    },
    focusInUse() {
      const s = current()
      const oldest = s ? counted(s[0])[0] : undefined
      return oldest ? firstFocus(oldest.foci) : null
    },
    isJoined() {
      return current()?.[1].isJoined() ?? false
    },
    reemitEncryptionKeys() {
      entry.keys?.reannounce()
    },
    on(event: 'memberships_changed' | 'encryption_key_changed', fn: never) {
      if (event === 'encryption_key_changed') {
        keyListeners.add(fn as KeyListener)
        return () => keyListeners.delete(fn as KeyListener)
      }
      const s = current()
      if (!s) return () => undefined
      const [room, session] = s
      let last = counted(room).map(viewOf)
      const listener = () => {
        const next = counted(room).map(viewOf)
        ;(fn as MembershipsListener)(last, next)
        last = next
      }
      session.on(MatrixRTCSessionEvent.MembershipsChanged, listener)
      return () => session.off(MatrixRTCSessionEvent.MembershipsChanged, listener)
    },
  } as RtcSessionView
  return entry
}

function heldFor(client: MatrixClient, roomId: string): Held {
  let h = held.get(roomId)
  if (!h) {
    h = makeView(client, roomId)
    held.set(roomId, h)
  }
  return h
}

export function getRtcSession(roomId: string): RtcSessionView | null {
  const client = getClient()
  if (!client || !client.getRoom(roomId)) return null
  return heldFor(client, roomId).view
}

export function hasOngoingCall(roomId: string): boolean {
  const client = getClient()
  const s = client && sessionOf(client, roomId)
  if (!s) return false
  const me = client.getUserId()
  return counted(s[0]).some((m) => m.userId !== me)
}

// ---- media keys ----------------------------------------------------------------

function startKeys(client: MatrixClient, room: Room, session: MatrixRTCSession, h: Held): void {
  const me = { userId: client.getUserId() ?? '', deviceId: client.getDeviceId() ?? '' }
  const keys = new CallKeyManager({
    roomId: room.roomId,
    me,
    send: (targets, content) => client.encryptAndSendToDevice(CALL_KEYS_TYPE, targets, content),
    announce: (a: KeyAnnouncement) => {
      for (const fn of h.keyListeners) fn(a.key, a.index, a.member, a.identity)
    },
  })
  const members = () =>
    counted(room).map((m) => ({
      userId: m.userId,
      deviceId: m.deviceId,
      // The creation time survives the hourly refresh but not a re-join.
      membershipId: String(m.createdTs),
    }))
  const onChange = () => keys.membershipsChanged(members())
  const onToDevice = (payload: ReceivedToDeviceMessage) => {
    if (payload.message.type !== CALL_KEYS_TYPE) return
    const info = payload.encryptionInfo
    const accepted = keys.receive({
      sender: payload.message.sender,
      content: payload.message.content,
      encryptedFrom: info ? { userId: info.sender, deviceId: info.senderDevice ?? null } : null,
    })
    if (!accepted) console.warn('[call] dropped a media key message from', payload.message.sender)
  }
  session.on(MatrixRTCSessionEvent.MembershipsChanged, onChange)
  client.on(ClientEvent.ReceivedToDeviceMessage, onToDevice)
  h.keys = keys
  h.stopKeys = () => {
    session.off(MatrixRTCSessionEvent.MembershipsChanged, onChange)
    client.off(ClientEvent.ReceivedToDeviceMessage, onToDevice)
    keys.dispose()
    h.keys = null
    h.stopKeys = null
  }
  onChange()
}

// ---- join and leave --------------------------------------------------------------

export function joinRtcMembership(
  roomId: string,
  focusUrl: string,
  manageMediaKeys = false,
): RtcSessionView | null {
  const client = getClient()
  const s = client && sessionOf(client, roomId)
  if (!s) return null
  const [room, session] = s
  const h = heldFor(client, roomId)
  h.stopKeys?.()
  session.joinRoomSession(
    [{ type: 'livekit', livekit_service_url: focusUrl, livekit_alias: roomId }],
    undefined,
    {
      // Keys are handled by CallKeyManager, which checks who really sent them.
      manageMediaKeys: false,
      membershipEventExpiryMs: MEMBERSHIP_EXPIRES_MS,
      membershipEventExpiryHeadroomMs: 5_000,
      delayedLeaveEventDelayMs: 8_000,
      delayedLeaveEventRestartMs: 5_000,
      delayedLeaveEventRestartLocalTimeoutMs: 2_000,
      maximumRateLimitRetryCount: 10,
      maximumNetworkErrorRetryCount: 10,
      networkErrorRetryMs: 3_000,
    },
  )
  if (manageMediaKeys) startKeys(client, room, session, h)
  return h.view
}

function isEmpty(content: Record<string, unknown> | undefined): boolean {
  return !content || Object.keys(content).length === 0
}

function membershipExpired(
  content: Record<string, unknown>,
  eventTs: number,
  now: number,
): boolean {
  const created = typeof content.created_ts === 'number' ? content.created_ts : eventTs
  const expires = typeof content.expires === 'number' ? content.expires : MEMBERSHIP_EXPIRES_MS
  return created + expires <= now
}

interface StateRef {
  type: string
  stateKey: string
  sender: string | undefined
  content: Record<string, unknown>
  ts: number
}

function membershipEvents(client: MatrixClient, roomId: string): StateRef[] {
  const room = client.getRoom(roomId)
  if (!room) return []
  const out: StateRef[] = []
  for (const type of MEMBER_TYPES) {
    for (const e of room.currentState.getStateEvents(type)) {
      const content = e.getContent()
      if (isEmpty(content)) continue
      out.push({
        type,
        stateKey: e.getStateKey() ?? '',
        sender: e.getSender(),
        content,
        ts: e.getTs(),
      })
    }
  }
  return out
}

function rateLimitDelay(err: unknown): number | null {
  const e = err as { httpStatus?: number; errcode?: string; data?: { retry_after_ms?: unknown } }
  if (!e || (e.httpStatus !== 429 && e.errcode !== 'M_LIMIT_EXCEEDED')) return null
  const after = e.data?.retry_after_ms
  return Math.max(1000, typeof after === 'number' ? after : 1000)
}

const sendState = (client: MatrixClient, roomId: string, ref: StateRef) =>
  // The membership types are custom ones the SDK's typed signature does not list.
  (client.sendStateEvent as (...a: unknown[]) => Promise<unknown>)(
    roomId,
    ref.type,
    {},
    ref.stateKey,
  )

/** Empties one membership event, retrying only on rate limits. */
async function clearOne(
  client: MatrixClient,
  roomId: string,
  ref: StateRef,
  attempts: number,
): Promise<boolean> {
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      await sendState(client, roomId, ref)
      return true
    } catch (err) {
      const wait = rateLimitDelay(err)
      if (wait === null || attempt === attempts) return false
      await sleep(wait)
    }
  }
  return false
}

function ownsDevice(ref: StateRef, deviceId: string): boolean {
  return typeof ref.content.device_id === 'string'
    ? ref.content.device_id === deviceId
    : ref.stateKey.includes(deviceId)
}

/**
 * Leaves the room's call. Only this device's memberships and the user's
 * expired ones are emptied: another device of the user that is in the call
 * right now (it took the call over) must stay in it.
 */
export async function leaveRtcMembership(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const h = held.get(roomId)
  h?.stopKeys?.()
  const s = sessionOf(client, roomId)
  if (s) await s[1].leaveRoomSession(5_000).catch(() => undefined)
  const me = client.getUserId()
  const deviceId = client.getDeviceId() ?? ''
  const now = Date.now()
  for (const ref of membershipEvents(client, roomId)) {
    if (ref.sender !== me) continue
    if (!ownsDevice(ref, deviceId) && !membershipExpired(ref.content, ref.ts, now)) continue
    await sendState(client, roomId, ref).catch(() => undefined)
  }
}

export async function clearOwnCallMemberships(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const me = client.getUserId()
  const deviceId = client.getDeviceId() ?? ''
  for (const ref of membershipEvents(client, roomId)) {
    if (ref.sender !== me || !ownsDevice(ref, deviceId)) continue
    await clearOne(client, roomId, ref, CLEAR_ATTEMPTS)
    await sleep(CLEAR_PAUSE_MS)
  }
}

export async function clearPeerCallMemberships(
  roomId: string,
  keep: ReadonlySet<string> = new Set(),
): Promise<number> {
  const client = getClient()
  if (!client) return 0
  const me = client.getUserId()
  let cleared = 0
  for (const ref of membershipEvents(client, roomId)) {
    if (!ref.sender || ref.sender === me || keep.has(ref.sender)) continue
    if (await clearOne(client, roomId, ref, CLEAR_ATTEMPTS)) cleared++
    await sleep(CLEAR_PAUSE_MS)
  }
  if (cleared > 0)
    console.info(`[ring] rescued DM ${roomId}: cleared ${cleared} confirmed-dead peer ghost(s)`)
  return cleared
}

/**
 * Empties what this device left behind in the room's call and the user's
 * expired memberships. Another device of the user whose membership is still
 * live may be in the call right now, and clearing it would drop that device.
 */
export async function clearStaleSelfMemberships(roomId: string): Promise<void> {
  const client = getClient()
  if (!client) return
  const me = client.getUserId()
  const deviceId = client.getDeviceId() ?? ''
  const now = Date.now()
  for (const ref of membershipEvents(client, roomId)) {
    if (ref.sender !== me) continue
    if (!ownsDevice(ref, deviceId) && !membershipExpired(ref.content, ref.ts, now)) continue
    await sendState(client, roomId, ref).catch(() => undefined)
  }
}

// ---- power levels, ring, encryption ------------------------------------------------

/** The power-levels content that lets ordinary members write call memberships, or null. */
export function callPowerLevelsPatch(
  content: Record<string, unknown>,
): Record<string, unknown> | null {
  const num = (v: unknown, fallback: number) => (typeof v === 'number' ? v : fallback)
  const usersDefault = num(content.users_default, 0)
  const events = (content.events ?? {}) as Record<string, unknown>
  const needed = (type: string) => num(events[type], num(content.state_default, 50))
  if (Object.keys(callEventLevels).every((type) => needed(type) <= usersDefault)) return null
  return { ...content, events: { ...events, ...callEventLevels } }
}

export async function ensureCallPowerLevels(roomId: string): Promise<void> {
  const client = getClient()
  const room = client?.getRoom(roomId)
  if (!client || !room) return
  const content = room.currentState.getStateEvents('m.room.power_levels', '')?.getContent() ?? {}
  const patched = callPowerLevelsPatch(content)
  if (!patched) return
  if (!room.currentState.maySendStateEvent('m.room.power_levels', client.getUserId() ?? '')) return
  await (client.sendStateEvent as (...a: unknown[]) => Promise<unknown>)(
    roomId,
    'm.room.power_levels',
    patched,
    '',
  )
}

export async function sendCallNotify(
  roomId: string,
  toUser: string,
  callId: string,
): Promise<void> {
  const client = requireClient()
  const send = client.sendEvent as (...a: unknown[]) => Promise<{ event_id: string }>
  await sendRoomEvent(client, roomId, (txnId) =>
    send.call(
      client,
      roomId,
      CALL_NOTIFY_TYPE,
      {
        application: 'm.call',
        call_id: callId,
        notify_type: 'ring',
        'm.mentions': { user_ids: [toUser], room: false },
      },
      txnId,
    ),
  )
}

// ---- focus, OpenID, TURN ----------------------------------------------------------------

/** The first LiveKit focus of a client well-known document, or null. */
export function focusFromWellKnown(doc: unknown): string | null {
  const list = (doc as Record<string, unknown> | null)?.['org.matrix.msc4143.rtc_foci']
  if (!Array.isArray(list)) return null
  for (const f of list) {
    const rec = f as { type?: unknown; livekit_service_url?: unknown } | null
    if (rec?.type === 'livekit' && typeof rec.livekit_service_url === 'string')
      return rec.livekit_service_url
  }
  return null
}

async function fetchWellKnown(base: string): Promise<string | null> {
  try {
    // Asked without a token: the server name need not be the session's homeserver.
    return focusFromWellKnown(
      await matrixRequest(base, '/.well-known/matrix/client', { root: true }),
    )
  } catch {
    return null
  }
}

export async function getRtcFocusUrl(): Promise<string | null> {
  const client = getClient()
  const userId = client?.getUserId()
  if (!client || !userId) return null
  if (focusCache) return focusCache
  const cached = focusFromWellKnown(client.getClientWellKnown())
  if (cached) return (focusCache = cached)
  const serverName = userId.split(':')[1]
  let found = serverName ? await fetchWellKnown(`https://${serverName}`) : null
  // A homeserver reached by address only (no HTTPS on its server name, as on
  // a development machine) publishes the same document at its base URL.
  if (!found && homeserverUrl()) found = await fetchWellKnown(homeserverUrl())
  if (found && getClient() === client) focusCache = found
  return found
}

export async function getOpenIdToken(): Promise<OpenIdToken> {
  const client = requireClient()
  return (await client.getOpenIdToken()) as unknown as OpenIdToken
}

export function getIceServers(): IceServer[] {
  try {
    const servers = getClient()?.getTurnServers() ?? []
    return servers
      .filter((s) => Array.isArray(s.urls) && s.urls.length > 0)
      .map((s) => ({ urls: [...s.urls], username: s.username, credential: s.credential }))
  } catch {
    return []
  }
}
