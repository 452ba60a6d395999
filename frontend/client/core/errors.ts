/**
 * An error answered by the homeserver. Keeps the server's errcode and HTTP
 * status so screens can map them to their own texts, and the body's other
 * fields (interactive-auth flows and session) for callers that continue a flow.
 */
export class MatrixApiError extends Error {
  constructor(
    readonly errcode: string | undefined,
    readonly httpStatus: number,
    readonly data: Record<string, unknown>,
    /** How long the server asked to be left alone (Retry-After), when it said. */
    readonly retryAfterMs?: number,
  ) {
    super(typeof data.error === 'string' ? data.error : (errcode ?? `HTTP ${httpStatus}`))
    this.name = 'MatrixApiError'
  }
}

/** The errcode of any error, when it came from the homeserver. */
export function errcodeOf(err: unknown): string | undefined {
  if (err && typeof err === 'object' && 'errcode' in err) {
    const code = (err as { errcode: unknown }).errcode
    return typeof code === 'string' ? code : undefined
  }
  return undefined
}
