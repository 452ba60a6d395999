// The client service as the chat store's slices see it. Each slice names the
// functions it calls (a Pick of this type), so a test can hand it a fake with
// just those.
import type * as chatClient from '../chatClient'

export type ChatClient = typeof chatClient
