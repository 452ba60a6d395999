// The words of the bars above the message list, singular for one.

export function pinnedText(count: number): string {
  return `${count} ${count === 1 ? 'pinned message' : 'pinned messages'}`
}

export function threadsText(count: number): string {
  return count === 1 ? 'A thread has new replies' : `${count} threads have new replies`
}
