/**
 * A signed-in session: what the account store keeps for each account and what
 * the client starts on. Code that needs less takes a Pick or Omit of it, so a
 * field added here reaches everything that keeps or passes sessions.
 */
export interface SessionRecord {
  homeserver: string
  userId: string
  /** Absent from sessions saved before it was kept; start-up asks the server. */
  deviceId?: string
  /** Empty once a sealed token could not be opened; the server then ends the session. */
  accessToken: string
  refreshToken?: string
  /** Absent for the device's first account, whose crypto store uses the default name. */
  cryptoPrefix?: string
}

/** A session as sign-in or registration returns it, before the account store names its crypto store. */
export type NewSession = Omit<SessionRecord, 'cryptoPrefix'>
