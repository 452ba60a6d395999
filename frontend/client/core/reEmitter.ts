// Stands in for the SDK's re-emitter, which passes an event of one emitter
// (a room, a member, a message) on from another (the client, the room) with
// the first emitter added as the last argument.
//
// The SDK's own makes a closure for every source and event name, and keeps
// them in a map per source: three or four closures and a map for each event
// of each room, some 67,000 closures at the start of a 1,000-room account,
// all kept alive as long as their events. Here one listener per event name
// serves every source: an emitter calls its listeners with itself as `this`,
// which names the source. The SDK emits every re-emitted event that way.
import type { EventEmitter } from 'events'

type Forwarder = (this: EventEmitter, ...args: unknown[]) => void

export class ReEmitter {
  // Made on first use: every event has a re-emitter, and most never use it.
  private forwarders: Map<string, Forwarder> | null = null

  constructor(private readonly target: EventEmitter) {}

  private forwarder(eventName: string): Forwarder {
    this.forwarders ??= new Map()
    let forward = this.forwarders.get(eventName)
    if (!forward) {
      const target = this.target
      forward = function (this: EventEmitter, ...args: unknown[]): void {
        // An "error" nobody listens for would throw from the target.
        if (eventName === 'error' && target.listenerCount('error') === 0) return
        target.emit(eventName, ...args, this)
      }
      this.forwarders.set(eventName, forward)
    }
    return forward
  }

  reEmit(source: EventEmitter, eventNames: string[]): void {
    for (const eventName of eventNames) {
      const forward = this.forwarder(eventName)
      if (!source.rawListeners(eventName).includes(forward)) source.on(eventName, forward)
    }
  }

  stopReEmitting(source: EventEmitter, eventNames: string[]): void {
    for (const eventName of eventNames) {
      const forward = this.forwarders?.get(eventName)
      if (forward) source.off(eventName, forward)
    }
  }
}

export class TypedReEmitter extends ReEmitter {}
