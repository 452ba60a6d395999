// A typed emitter: each event name carries a fixed list of arguments, and
// whoever adds a listener is handed its removal, so the code that listens is
// also the code that stops listening.

export type Removal = () => void
export type Listener<A extends unknown[]> = (...args: A) => void

interface Entry {
  listener: (...args: never[]) => unknown
}

export class Emitter<M extends { [K in keyof M]: unknown[] }> {
  private readonly listeners = new Map<keyof M, Set<Entry>>()

  /** `label` starts the warning logged for a listener that fails. */
  constructor(private readonly label: string) {}

  on<K extends keyof M>(name: K, listener: Listener<M[K]>): Removal {
    // A wrapper per call: the same function added twice is heard twice, and
    // each removal takes away its own registration only.
    const entry: Entry = { listener }
    let entries = this.listeners.get(name)
    if (!entries) this.listeners.set(name, (entries = new Set()))
    const owner = entries
    owner.add(entry)
    return () => {
      owner.delete(entry)
    }
  }

  emit<K extends keyof M>(name: K, ...args: M[K]): void {
    const entries = this.listeners.get(name)
    if (!entries) return
    // A listener may add or remove listeners (a sign-out resets the store
    // mid-event): the event goes to those present when it was raised and
    // still present when their turn comes.
    for (const entry of [...entries]) {
      if (!entries.has(entry)) continue
      try {
        const result = (entry.listener as Listener<M[K]>)(...args) as unknown
        if (result instanceof Promise) result.catch((err: unknown) => this.failed(err))
      } catch (err) {
        // One listener's failure must not keep the others from hearing the
        // event, nor break the loop that raised it.
        this.failed(err)
      }
    }
  }

  /** Removes every listener of every event, including from an event being raised. */
  clear(): void {
    for (const entries of this.listeners.values()) entries.clear()
    this.listeners.clear()
  }

  listenerCount(name?: keyof M): number {
    if (name !== undefined) return this.listeners.get(name)?.size ?? 0
    let total = 0
    for (const entries of this.listeners.values()) total += entries.size
    return total
  }

  private failed(err: unknown): void {
    console.warn(`${this.label} event handler failed:`, (err as Error)?.message)
  }
}
