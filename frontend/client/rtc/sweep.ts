import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk'

const MEMBER_TYPES = ['org.matrix.msc3401.call.member', 'm.call.member'] as const
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

function isRateLimit(err: unknown): { retryAfterMs: number } | null {
  const e = err as {
    httpStatus?: number
    errcode?: string
    data?: { retry_after_ms?: unknown }
  } | null
  if (!e || (e.httpStatus !== 429 && e.errcode !== 'M_LIMIT_EXCEEDED')) return null
  const after = e.data?.retry_after_ms
  return { retryAfterMs: typeof after === 'number' ? after : 1000 }
}

/** This device's own call memberships still standing in room state. */
export function staleOwnMemberships(client: MatrixClient, deviceId: string): MatrixEvent[] {
  const me = client.getUserId()
  const found: MatrixEvent[] = []
  for (const room of client.getRooms()) {
    for (const type of MEMBER_TYPES) {
      for (const event of room.currentState.getStateEvents(type)) {
        if (event.getSender() !== me) continue
        const content = event.getContent()
        if (!content || Object.keys(content).length === 0) continue
        const ownDevice =
          typeof content.device_id === 'string'
            ? content.device_id === deviceId
            : (event.getStateKey() ?? '').includes(deviceId)
        if (ownDevice) found.push(event)
      }
    }
  }
  return found
}

/**
 * A call this device was in when the app last closed leaves its membership
 * behind, and others would see a ghost in the call. Clear them one at a time,
 * politely, since a busy server may rate-limit state changes.
 */
export async function sweepOwnCallMemberships(
  client: MatrixClient,
  deviceId: string,
): Promise<number> {
  const stale = staleOwnMemberships(client, deviceId)
  let cleared = 0
  for (const event of stale) {
    const roomId = event.getRoomId()!
    const stateKey = event.getStateKey() ?? ''
    for (let attempt = 1; attempt <= 4; attempt++) {
      try {
        // The event types are custom ones the SDK's typed signature does not list.
        await (client.sendStateEvent as (...a: unknown[]) => Promise<unknown>)(
          roomId,
          event.getType(),
          {},
          stateKey,
        )
        cleared++
        break
      } catch (err) {
        const limited = isRateLimit(err)
        if (limited && attempt < 4) {
          await sleep(Math.max(1000, limited.retryAfterMs))
          continue
        }
        console.warn('[ring] sweep clear failed', stateKey, (err as Error)?.message)
        break
      }
    }
    await sleep(250)
  }
  console.info(`[ring] startup sweep: device=${deviceId} found=${stale.length} cleared=${cleared}`)
  return cleared
}
