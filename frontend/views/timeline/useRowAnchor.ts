import { nextTick, type Ref } from 'vue'
import { readAnchor, restoreAnchor, type RowAnchor } from './rowAnchor'

/** The reader's place in the list, remembered on every scroll and put back after changes. */
export function useRowAnchor(scroller: Ref<HTMLElement | null>) {
  let last: RowAnchor | null = null

  const read = () => (scroller.value ? readAnchor(scroller.value) : null)

  function restore(anchor: RowAnchor | null = last): void {
    if (scroller.value && anchor && restoreAnchor(scroller.value, anchor)) last = anchor
  }

  return {
    restore,
    remember(): void {
      last = read()
    },
    /** Makes a change to the rows and keeps the reader's place through it. */
    keepWhile(change: () => void): void {
      const kept = read()
      change()
      void nextTick(() => restore(kept))
    },
  }
}

export type RowAnchorKeeper = ReturnType<typeof useRowAnchor>
