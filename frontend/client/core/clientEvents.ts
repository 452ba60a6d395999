// What the client service tells the rest of the app: the chat store, the call
// subsystem and the screens. Every event carries ids and plain records, never
// a live SDK object.
//
// Each listener belongs to whoever added it and is removed by the removal it
// was handed: the chat store's from its start to its reset, the call
// subsystem's while the signed-in layer is mounted, and the handlers given to
// `startChat` until the client stops.
import type { SidebarPrefs } from './dto'
import type { SavedLists } from './savedLists'
import { Emitter, type Removal } from './emitter'

/** What a message that may deserve a desktop notification looks like. */
export interface NotificationRecord {
  roomId: string
  roomName: string
  senderName: string
  body: string
  isMention: boolean
  isDirect: boolean
  isThreadReply?: true
}

export interface CallNotifyRecord {
  roomId: string
  callId: string
  fromUser: string
}

export interface ClientEventMap {
  /** The sync loop's state, as the SDK names it ("PREPARED", "SYNCING", "ERROR"…). */
  sync: [state: string]
  /** Something the room and space lists show may have changed. */
  roomsChanged: []
  /**
   * The lists as a first full sync gives them, before the client has
   * processed it: to show until the client's own lists are ready.
   */
  firstSyncLists: [lists: SavedLists]
  /** The room's timeline may show something new. */
  timeline: [roomId: string]
  /** A game event arrived; '' when games were found again in no room in particular. */
  gameEvent: [roomId: string]
  notify: [record: NotificationRecord]
  /** Someone rings this user in a two-person room. */
  callNotify: [record: CallNotifyRecord]
  /** The ring for that room stopped before it was answered. */
  callCancel: [roomId: string]
  /** Whether anyone else is in the room's call now. */
  callPresence: [roomId: string, othersPresent: boolean]
  typing: [roomId: string, names: string[]]
  presence: [userId: string]
  /** Another user's cryptographic identity changed: the user is told once. */
  identityChanged: [userId: string]
  sidebarPrefs: [prefs: SidebarPrefs]
  /** This account's own devices or cross-signing trust changed. */
  selfTrustChanged: []
  /** The homeserver no longer accepts this session's token. */
  sessionExpired: []
  tokensRefreshed: [accessToken: string, refreshToken: string]
}

export type ClientEventName = keyof ClientEventMap

export const clientEvents = new Emitter<ClientEventMap>('[chat]')

/** Listeners by handler name ("onSync" for "sync"): any subset of the events. */
export type ClientEventHandlers = {
  [K in ClientEventName as `on${Capitalize<K>}`]?: (...args: ClientEventMap[K]) => void
}

// Every event once; the record type makes the compiler insist on new ones.
const NAMES: Record<ClientEventName, true> = {
  sync: true,
  roomsChanged: true,
  firstSyncLists: true,
  timeline: true,
  gameEvent: true,
  notify: true,
  callNotify: true,
  callCancel: true,
  callPresence: true,
  typing: true,
  presence: true,
  identityChanged: true,
  sidebarPrefs: true,
  selfTrustChanged: true,
  sessionExpired: true,
  tokensRefreshed: true,
}
export const CLIENT_EVENT_NAMES = Object.keys(NAMES) as ClientEventName[]

function handlerName<K extends ClientEventName>(name: K): `on${Capitalize<K>}` {
  return `on${name[0]!.toUpperCase()}${name.slice(1)}` as `on${Capitalize<K>}`
}

/** Adds each handler of the map as a listener; the removal takes them all away. */
export function listenToClient(handlers: ClientEventHandlers): Removal {
  const removals: Removal[] = []
  for (const name of CLIENT_EVENT_NAMES) {
    // Looked up by name rather than by the map's own keys: a handler object
    // may answer for names it does not list (a recorder built on a proxy).
    const handler = handlers[handlerName(name)] as unknown
    if (typeof handler === 'function') {
      removals.push(clientEvents.on(name, handler as (...args: unknown[]) => void))
    }
  }
  return () => {
    for (const remove of removals.splice(0)) remove()
  }
}
