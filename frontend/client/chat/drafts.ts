import { readStored, textRecord, writeStored } from '@/app/safeStorage'

// Unsent text per room, kept per account so one account's drafts never show
// in another's composer.

function key(userId: string | null): string {
  return `velmo.drafts:${userId ?? 'anon'}`
}

export function loadDrafts(userId: string | null): Record<string, string> {
  return readStored(key(userId), textRecord, {})
}

export function saveDrafts(userId: string | null, drafts: Record<string, string>): void {
  // A full storage loses the draft's persistence, not the text on screen.
  writeStored(key(userId), drafts)
}

/** The signed-in account's drafts, held in memory and written through on every change. */
export function useDrafts() {
  let userId: string | null = null
  let drafts: Record<string, string> = {}

  function openDrafts(user: string): void {
    userId = user
    drafts = loadDrafts(user)
  }

  function getDraft(roomId: string): string | null {
    return drafts[roomId] ?? null
  }

  function setDraft(roomId: string, text: string): void {
    if (text.trim()) drafts[roomId] = text
    else delete drafts[roomId]
    saveDrafts(userId, drafts)
  }

  function closeDrafts(): void {
    userId = null
    drafts = {}
  }

  return { openDrafts, getDraft, setDraft, closeDrafts }
}
