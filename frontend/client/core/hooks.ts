import type { MatrixEvent } from 'matrix-js-sdk'

/**
 * Points where the encryption, verification and game modules plug into the
 * client's event stream and start-up. The client service raises them; the
 * modules register their handlers when they load.
 */
export interface ClientHooks {
  onGameEvent: ((event: MatrixEvent, roomId: string, live: boolean) => void)[]
  onDecrypted: ((event: MatrixEvent, live: boolean) => void)[]
  onTrustChanged: ((userId: string) => void)[]
  onDevicesUpdated: ((userIds: string[]) => void)[]
  onAccountData: ((event: MatrixEvent) => void)[]
  /**
   * The room's live timeline started over after a sync that skipped events
   * (the client was away too long): anything built from "every event seen
   * since" is missing that gap.
   */
  onTimelineReset: ((roomId: string) => void)[]
  onVerificationRequest: ((request: unknown) => void)[]
  /** Work to do once the first sync is prepared, with its delay in ms. */
  afterPrepared: { delayMs: number; run: () => void | Promise<unknown> }[]
  /** Work to do once the crypto engine is ready (backup checks and the like). */
  cryptoReady: (() => void | Promise<unknown>)[]
  /** The client is about to stop (verification tracking ends here). */
  onStop: (() => void)[]
}

export const hooks: ClientHooks = {
  onGameEvent: [],
  onDecrypted: [],
  onTrustChanged: [],
  onDevicesUpdated: [],
  onAccountData: [],
  onTimelineReset: [],
  onVerificationRequest: [],
  afterPrepared: [],
  cryptoReady: [],
  onStop: [],
}

export function runHooks<A extends unknown[]>(list: ((...args: A) => unknown)[], ...args: A): void {
  for (const hook of list) {
    try {
      const result = hook(...args)
      if (result instanceof Promise) result.catch(() => undefined)
    } catch {
      // One module's failure must not keep the others from hearing the event.
    }
  }
}
