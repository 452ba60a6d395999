// The profile card's view of user verification, which the chat store's
// security slice runs. Until that slice offers it, the card simply has no
// "Verify" button and never waits for a verification to finish.
import type { useChatStore } from '@/client/chat'

interface VerificationSide {
  verification?: { phase?: string } | null
  startUserVerification?: (userId: string) => unknown
}

export function verificationHooks(chat: ReturnType<typeof useChatStore>) {
  const store = chat as unknown as VerificationSide
  return {
    phase: (): string | undefined => store.verification?.phase ?? undefined,
    start: store.startUserVerification
      ? (userId: string) => store.startUserVerification?.(userId)
      : null,
  }
}
