// Keeping the reader's place while rows above them come and go (older pages
// put on top, far-away rows taken off, pictures finishing loading): the row
// at the top of the view is remembered with its distance from the view's top,
// and after the change the view is moved by however far that row went.
// Done by hand because the desktop app's web view has no scroll anchoring.

export interface RowAnchor {
  key: string
  offset: number
}

const ROW = '[data-key]'

/** The first row still showing at the top of the view. */
export function readAnchor(scroller: HTMLElement): RowAnchor | null {
  const top = scroller.getBoundingClientRect().top
  for (const row of scroller.querySelectorAll<HTMLElement>(ROW)) {
    const rect = row.getBoundingClientRect()
    if (rect.bottom > top) return { key: row.dataset.key ?? '', offset: rect.top - top }
  }
  return null
}

/** Puts the anchored row back where it was; false when it is no longer on the page. */
export function restoreAnchor(scroller: HTMLElement, anchor: RowAnchor): boolean {
  const row = scroller.querySelector<HTMLElement>(`[data-key="${CSS.escape(anchor.key)}"]`)
  if (!row) return false
  const moved =
    row.getBoundingClientRect().top - scroller.getBoundingClientRect().top - anchor.offset
  if (Math.abs(moved) >= 0.5) scroller.scrollTop += moved
  return true
}
