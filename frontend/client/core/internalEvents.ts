// What the client's event wiring tells the client service's own modules (the
// game referee, for one). These events carry SDK objects, so nothing outside
// frontend/client listens to them. Every listener belongs to one start: the
// module adds it when the client starts and the stop removes it.
import type { MatrixEvent } from 'matrix-js-sdk'
import { Emitter } from './emitter'

export interface InternalEventMap {
  /**
   * An event reached a room's live timeline, or was decrypted. `live` is
   * false for the history of the first sync.
   */
  roomEvent: [event: MatrixEvent, roomId: string, live: boolean]
  /**
   * The room's live timeline started over after a sync that skipped events
   * (the client was away too long): anything built from "every event seen
   * since" is missing that gap.
   */
  timelineReset: [roomId: string]
  /** The first sync of this start is prepared. */
  prepared: []
}

export const internalEvents = new Emitter<InternalEventMap>('[chat]')
