import { normalizeSidebarPrefs, type SidebarPrefs } from './sidebarPrefs'

const SAVE_DELAY_MS = 400

export interface SidebarPrefsModelOptions {
  save: (prefs: SidebarPrefs) => Promise<void>
  /** Called with the new record after every local change or accepted server copy. */
  onChange: (prefs: SidebarPrefs) => void
}

/**
 * Local edits of the sidebar sections and their saving. Quick edits collapse
 * into one save, saves go out one at a time in edit order, and a copy from the
 * server (another device, or the echo of our own write) is taken only when no
 * local edit is waiting, so the list never jumps back while the user arranges it.
 */
export class SidebarPrefsModel {
  private prefs: SidebarPrefs = normalizeSidebarPrefs(undefined)
  private changes = 0
  private saved = 0
  private timer: ReturnType<typeof setTimeout> | null = null
  private queue: Promise<void> = Promise.resolve()

  constructor(private readonly opts: SidebarPrefsModelOptions) {}

  get current(): SidebarPrefs {
    return this.prefs
  }

  /** Takes a record as the starting point (start, reset). Cancels a pending save. */
  replace(prefs: SidebarPrefs): void {
    if (this.timer) clearTimeout(this.timer)
    this.timer = null
    this.changes = this.saved
    this.set(prefs)
  }

  /** A copy from the server: taken only when every local edit has been saved. */
  fromServer(prefs: SidebarPrefs): void {
    if (this.saved >= this.changes) this.set(prefs)
  }

  moveSection(key: string, delta: number): void {
    const order = [...this.prefs.order]
    const i = order.indexOf(key)
    const j = i + delta
    if (i === -1 || j < 0 || j >= order.length) return
    ;[order[i], order[j]] = [order[j]!, order[i]!]
    this.edit({ ...this.prefs, order })
  }

  toggleSectionFolded(key: string): void {
    const folded = this.prefs.folded.includes(key)
      ? this.prefs.folded.filter((k) => k !== key)
      : [...this.prefs.folded, key]
    this.edit({ ...this.prefs, folded })
  }

  toggleSectionHidden(key: string): void {
    const { hidden, order } = this.prefs
    if (hidden.includes(key)) {
      this.edit({ ...this.prefs, hidden: hidden.filter((k) => k !== key) })
      return
    }
    // At least one section always stays visible.
    if (order.filter((k) => !hidden.includes(k)).length <= 1) return
    this.edit({ ...this.prefs, hidden: [...hidden, key] })
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer)
    this.timer = null
  }

  private set(prefs: SidebarPrefs): void {
    this.prefs = prefs
    this.opts.onChange(prefs)
  }

  private edit(prefs: SidebarPrefs): void {
    this.set(prefs)
    this.changes++
    if (this.timer) clearTimeout(this.timer)
    this.timer = setTimeout(() => this.flush(), SAVE_DELAY_MS)
  }

  private flush(): void {
    this.timer = null
    const noted = this.changes
    const copy: SidebarPrefs = {
      order: [...this.prefs.order],
      hidden: [...this.prefs.hidden],
      folded: [...this.prefs.folded],
    }
    this.queue = this.queue
      .then(() => this.opts.save(copy))
      .catch(() => undefined)
      .then(() => {
        this.saved = Math.max(this.saved, noted)
      })
  }
}
