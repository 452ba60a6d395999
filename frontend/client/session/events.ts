import {
  ClientEvent,
  EventType,
  HttpApiEvent,
  MatrixEventEvent,
  RoomEvent,
  RoomMemberEvent,
  SyncState,
  ThreadEvent,
  UserEvent,
  type MatrixClient,
  type MatrixEvent,
  type Room,
  type RoomMember,
  type User,
} from 'matrix-js-sdk'
import { CryptoEvent } from 'matrix-js-sdk/lib/crypto-api'
import {
  MatrixRTCSessionEvent,
  MatrixRTCSessionManagerEvents,
  type CallMembership,
  type MatrixRTCSession,
} from 'matrix-js-sdk/lib/matrixrtc'
import { clientEvents, internalEvents, state, type ClientEventMap } from '../core'
import {
  callNotifyOf,
  messageNotification,
  ThreadNotifier,
  type NotifyContext,
} from './notifyRules'
import { CallPresenceRules, membershipInfo, type MembershipInfo } from '../rtc'
import { dropDeliveredEcho } from '../timeline'
import { normalizeSidebarPrefs, SIDEBAR_PREFS_TYPE } from '../rooms'

export interface EventWiring {
  /** Removes every listener this wiring added. */
  dispose(): void
  /** Attaches thread listeners to every known room (once per room). */
  attachAllThreads(): void
}

function infos(list: CallMembership[]): MembershipInfo[] {
  return list.map(membershipInfo).filter((m): m is MembershipInfo => m !== null)
}

/**
 * Turns the client's SDK events into the client service's events: plain
 * records on `clientEvents` for the app, and SDK objects on `internalEvents`
 * for the service's own modules. Everything added here is removed by the
 * returned dispose, so a replaced client leaves no listener behind.
 */
export function wireClientEvents(
  client: MatrixClient,
  generation: number,
  isDirect: (room: Room) => boolean,
  onPrepared: () => void,
): EventWiring {
  const myUserId = client.getUserId() ?? ''
  // A client being replaced may still deliver an event or two: they must not
  // reach the listeners of the start that replaced it.
  const current = () => state.generation === generation
  function emit<K extends keyof ClientEventMap>(name: K, ...args: ClientEventMap[K]): void {
    if (current()) clientEvents.emit(name, ...args)
  }
  const live = () => current() && state.live
  const ctx: NotifyContext = { myUserId, isDirect }
  const threads = new ThreadNotifier()
  const removers: (() => void)[] = []
  const threadRooms = new Set<string>()
  let expiredRaised = false

  // The SDK's emitters are typed per event; this one helper pairs every
  // listener with its removal, so it takes them loosely.
  type Listener = (...args: never[]) => void
  type Emitter = {
    on(event: string, fn: Listener): unknown
    off(event: string, fn: Listener): unknown
  }
  function on(emitter: unknown, event: string, handler: Listener) {
    const target = emitter as Emitter
    target.on(event, handler)
    removers.push(() => target.off(event, handler))
  }

  function guard<A extends unknown[]>(fn: (...args: A) => void): (...args: A) => void {
    // A malformed event from another client must never break the event loop
    // of the SDK, and with it every later update.
    return (...args: A) => {
      try {
        fn(...args)
      } catch (err) {
        console.warn('[chat] event handler failed:', (err as Error)?.message)
      }
    }
  }

  const callRules = new CallPresenceRules(myUserId, {
    onCallPresence: (roomId, present) => emit('callPresence', roomId, present),
    onCallCancel: (roomId) => emit('callCancel', roomId),
    onCallNotify: (record) => emit('callNotify', record),
  })
  removers.push(() => callRules.dispose())

  function callNotifyCheck(event: MatrixEvent): void {
    if (!live()) return
    const record = callNotifyOf(event, myUserId)
    if (record) emit('callNotify', record)
  }

  function roomEvent(event: MatrixEvent, roomId: string | undefined): void {
    if (roomId && current()) internalEvents.emit('roomEvent', event, roomId, live())
  }

  // Messages that arrived live but still encrypted: they go through the
  // notification rules once, when they decrypt. Without this, direct messages
  // (encrypted by default) would never notify.
  const awaitingDecryption = new Set<string>()
  function awaitDecryption(event: MatrixEvent): boolean {
    const id = event.getId()
    if (event.getType() !== EventType.RoomMessageEncrypted || !id) return false
    if (awaitingDecryption.size >= 1000) awaitingDecryption.clear()
    awaitingDecryption.add(id)
    return true
  }

  function threadCheck(room: Room, event: MatrixEvent | undefined, threadId: string): void {
    if (!live() || !event || awaitDecryption(event)) return
    const thread = room.getThread(threadId)
    const record = threads.check(
      event,
      room,
      thread?.events ?? [],
      thread?.rootEvent?.getSender() ?? undefined,
      ctx,
    )
    if (record) emit('notify', record)
  }

  function attachThreads(room: Room): void {
    if (threadRooms.has(room.roomId)) return
    threadRooms.add(room.roomId)
    on(
      room,
      ThreadEvent.New,
      guard((thread: { id: string; replyToEvent?: MatrixEvent; events: MatrixEvent[] }) => {
        emit('roomsChanged')
        emit('timeline', room.roomId)
        threadCheck(room, thread.replyToEvent ?? thread.events.at(-1), thread.id)
      }),
    )
    on(
      room,
      ThreadEvent.NewReply,
      guard((thread: { id: string }, event: MatrixEvent) => {
        emit('roomsChanged')
        emit('timeline', room.roomId)
        threadCheck(room, event, thread.id)
      }),
    )
    on(
      room,
      ThreadEvent.Update,
      guard(() => emit('timeline', room.roomId)),
    )
  }

  on(
    client,
    MatrixEventEvent.Decrypted,
    guard((event: MatrixEvent) => {
      const roomId = event.getRoomId()
      if (roomId) emit('timeline', roomId)
      roomEvent(event, roomId)
      callNotifyCheck(event)
      const id = event.getId()
      const room = roomId ? client.getRoom(roomId) : null
      if (!id || !room || !awaitingDecryption.delete(id) || !live()) return
      if (event.threadRootId && event.threadRootId !== id) {
        threadCheck(room, event, event.threadRootId)
        return
      }
      const record = messageNotification(event, room, ctx)
      if (record) emit('notify', record)
    }),
  )

  on(
    client,
    HttpApiEvent.SessionLoggedOut,
    guard(() => {
      // Several requests in flight can each learn that the token is gone.
      if (expiredRaised) return
      expiredRaised = true
      emit('sessionExpired')
    }),
  )

  on(
    client,
    CryptoEvent.UserTrustStatusChanged,
    guard((userId: string) => {
      if (userId === myUserId) emit('selfTrustChanged')
    }),
  )

  on(
    client,
    CryptoEvent.DevicesUpdated,
    guard((userIds: string[]) => {
      if (userIds.includes(myUserId)) emit('selfTrustChanged')
    }),
  )

  on(
    client,
    ClientEvent.Sync,
    guard((syncState: SyncState) => {
      emit('sync', syncState)
      if (syncState === SyncState.Prepared) {
        state.live = true
        onPrepared()
      } else if (syncState === SyncState.Syncing && live()) {
        emit('roomsChanged')
      }
    }),
  )

  on(
    client,
    RoomEvent.TimelineReset,
    guard((room: Room | undefined) => {
      if (room && current()) internalEvents.emit('timelineReset', room.roomId)
    }),
  )

  on(
    client,
    RoomEvent.LocalEchoUpdated,
    guard((event: MatrixEvent, room: Room) => {
      dropDeliveredEcho(room, event)
      emit('timeline', room.roomId)
    }),
  )

  on(
    client,
    RoomEvent.Timeline,
    guard((event: MatrixEvent, room: Room | undefined, toStart: boolean | undefined) => {
      if (toStart || !room) return
      emit('roomsChanged')
      emit('timeline', room.roomId)
      roomEvent(event, room.roomId)
      if (!live()) return
      callNotifyCheck(event)
      if (awaitDecryption(event)) return
      const record = messageNotification(event, room, ctx)
      if (record) emit('notify', record)
    }),
  )

  on(
    client,
    ClientEvent.AccountData,
    guard((event: MatrixEvent) => {
      if (event.getType() === EventType.Direct) emit('roomsChanged')
      if (event.getType() === SIDEBAR_PREFS_TYPE)
        emit('sidebarPrefs', normalizeSidebarPrefs(event.getContent()))
    }),
  )

  on(
    client,
    RoomEvent.MyMembership,
    guard(() => emit('roomsChanged')),
  )

  on(
    client,
    ClientEvent.Room,
    guard((room: Room) => {
      attachThreads(room)
      emit('roomsChanged')
    }),
  )

  on(
    client,
    RoomEvent.Receipt,
    guard((_event: MatrixEvent, room: Room) => emit('timeline', room.roomId)),
  )

  on(
    client,
    RoomEvent.Redaction,
    guard((_event: MatrixEvent, room: Room) => {
      emit('roomsChanged')
      emit('timeline', room.roomId)
    }),
  )

  on(
    client,
    RoomMemberEvent.Typing,
    guard((_event: MatrixEvent, member: RoomMember) => {
      const room = client.getRoom(member.roomId)
      if (!room) return
      const names = room
        .getMembers()
        .filter((m) => m.typing && m.userId !== myUserId)
        .map((m) => m.name || m.userId)
      emit('typing', member.roomId, names)
    }),
  )

  const presence = guard((_event: MatrixEvent | undefined, user: User) =>
    emit('presence', user.userId),
  )
  on(client, UserEvent.Presence, presence)
  on(client, UserEvent.CurrentlyActive, presence)

  on(
    client,
    ClientEvent.Event,
    guard((event: MatrixEvent) => {
      const type = event.getType()
      if (type === EventType.Presence) {
        const content = event.getContent()
        const userId =
          event.getSender() ?? (typeof content.user_id === 'string' ? content.user_id : undefined)
        if (userId) emit('presence', userId)
        return
      }
      const roomId = event.getRoomId()
      if (roomId && (type === EventType.RoomMessage || type === EventType.RoomMessageEncrypted)) {
        emit('timeline', roomId)
        emit('roomsChanged')
      }
    }),
  )

  const rtc = client.matrixRTC
  const sessionRemovers = new Map<string, () => void>()
  function watchSession(roomId: string, session: MatrixRTCSession): void {
    sessionRemovers.get(roomId)?.()
    const onChange = guard((before: CallMembership[], after: CallMembership[]) => {
      if (live()) callRules.membershipsChanged(roomId, infos(before), infos(after))
    })
    session.on(MatrixRTCSessionEvent.MembershipsChanged, onChange)
    sessionRemovers.set(roomId, () =>
      session.off(MatrixRTCSessionEvent.MembershipsChanged, onChange),
    )
  }
  on(
    rtc,
    MatrixRTCSessionManagerEvents.SessionStarted,
    guard((roomId: string, session: MatrixRTCSession) => {
      callRules.sessionStarted(roomId, infos(session.memberships), live())
      watchSession(roomId, session)
    }),
  )
  on(
    rtc,
    MatrixRTCSessionManagerEvents.SessionEnded,
    guard((roomId: string) => {
      sessionRemovers.get(roomId)?.()
      sessionRemovers.delete(roomId)
      callRules.sessionEnded(roomId)
    }),
  )
  removers.push(() => {
    for (const remove of sessionRemovers.values()) remove()
    sessionRemovers.clear()
  })

  return {
    dispose() {
      for (const remove of removers.splice(0)) remove()
    },
    attachAllThreads() {
      for (const room of client.getRooms()) attachThreads(room)
    },
  }
}
