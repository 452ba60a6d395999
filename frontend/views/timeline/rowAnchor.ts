// Keeping the reader's place while rows above them come and go (older pages
// put on top, far-away rows taken off, pictures finishing loading): the row
// at the top of the view is remembered with its distance from the view's top,
// and after the change the view is moved by however far that row went.
// Done by hand because the desktop app's web view has no scroll anchoring.

export interface RowAnchor {
  key: string
  /** From the view's top to the row's lower edge. */
  offset: number
}

// Messages only: a day divider or a run of locked messages is keyed by the
// message it stands in front of, and an older page puts a new first message
// in front of it, so its key changes under the reader.
const ROW = '[data-key^="m:"]'

// The row's lower edge is what is kept: the first message of the stretch
// carries its sender's name only while the one before it is off the page,
// so its top moves as the stretch does while its text stays where it was.
const edgeOf = (row: Element, viewTop: number) => row.getBoundingClientRect().bottom - viewTop

/** The first message still showing at the top of the view. */
export function readAnchor(scroller: HTMLElement): RowAnchor | null {
  const top = scroller.getBoundingClientRect().top
  for (const row of scroller.querySelectorAll<HTMLElement>(ROW)) {
    const offset = edgeOf(row, top)
    if (offset > 0) return { key: row.dataset.key ?? '', offset }
  }
  return null
}

/** Puts the anchored row back where it was; false when it is no longer on the page. */
export function restoreAnchor(scroller: HTMLElement, anchor: RowAnchor): boolean {
  const row = scroller.querySelector<HTMLElement>(`[data-key="${CSS.escape(anchor.key)}"]`)
  if (!row) return false
  const moved = edgeOf(row, scroller.getBoundingClientRect().top) - anchor.offset
  if (Math.abs(moved) >= 0.5) scroller.scrollTop += moved
  return true
}
