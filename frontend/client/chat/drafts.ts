import { readStored, textRecord, writeStored } from '@/app/safeStorage'

// Unsent text per room, kept per account so one account's drafts never show
// in another's composer.

function key(userId: string | null): string {
  return `velmo.drafts:${userId ?? 'anon'}`
}

export function loadDrafts(userId: string | null): Record<string, string> {
  return readStored(key(userId), textRecord, {})
}

/** Whether the drafts were stored; a full storage loses their persistence, not the text on screen. */
export function saveDrafts(userId: string | null, drafts: Record<string, string>): boolean {
  return writeStored(key(userId), drafts).ok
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

  /** Whether the draft will outlive the app: false when the storage refused it. */
  function setDraft(roomId: string, text: string): boolean {
    if (text.trim()) drafts[roomId] = text
    else delete drafts[roomId]
    if (saveDrafts(userId, drafts)) return true
    // Kept in memory for this run; the other rooms' drafts are still stored.
    const { [roomId]: _tooBig, ...others } = drafts
    saveDrafts(userId, others)
    return false
  }

  function closeDrafts(): void {
    userId = null
    drafts = {}
  }

  return { openDrafts, getDraft, setDraft, closeDrafts }
}
