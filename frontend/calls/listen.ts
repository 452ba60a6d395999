// The call subsystem's ears on the client service: rings, cancelled rings and
// "someone is in this room's call" go straight to the engine.
import { clientEvents } from '@/client/chatClient'

/**
 * Listens until the returned removal is called. The engine is loaded on the
 * first event, not before: the media-server library is large.
 */
export function listenForCalls(): () => void {
  let listening = true
  const engine = () => import('./engine')
  // An event heard just before the removal may find the engine loaded just after it.
  const toEngine = (run: (e: typeof import('./engine')) => unknown) =>
    void engine().then(
      (e) => {
        if (listening) void run(e)
      },
      (err: unknown) => console.warn('[call] engine failed to load:', (err as Error)?.message),
    )
  const removals = [
    clientEvents.on('callNotify', (record) => toEngine((e) => e.handleIncomingNotify(record))),
    clientEvents.on('callCancel', (roomId) => toEngine((e) => e.handleCallCancel(roomId))),
    clientEvents.on('callPresence', (roomId, ongoing) =>
      toEngine((e) => e.handleCallPresence(roomId, ongoing)),
    ),
  ]
  return () => {
    listening = false
    for (const remove of removals) remove()
  }
}
