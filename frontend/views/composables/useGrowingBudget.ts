import { onScopeDispose, readonly, ref, watch, type Ref } from 'vue'

export interface UseGrowingBudgetOptions {
  /** Rows drawn in the first frame: enough to fill a tall window. */
  first?: number
  /** Rows added in each following frame, small enough to stay a short task. */
  step?: number
  /**
   * Whether more rows are wanted now, such as when the list's undrawn end
   * is near the reader's view; growth pauses while it is false. Without it
   * the whole list is drawn.
   */
  wanted?: () => boolean
}

/**
 * How many rows of a long list to draw now. A thousand rows at once would
 * hold the first paint for a quarter of a second; instead the first screenful
 * paints at once and the rest follows a slice per animation frame, while
 * more is wanted (a thousand rows drawn and kept cost tens of MiB). Once the
 * whole list has been drawn, later growth is drawn at once, as a refresh only
 * changes a few rows.
 */
export function useGrowingBudget(
  total: () => number,
  { first = 40, step = 120, wanted = () => true }: UseGrowingBudgetOptions = {},
): { budget: Readonly<Ref<number>>; more: () => void } {
  const budget = ref(first)
  let frame = 0
  let complete = false

  function add(): void {
    budget.value += step
    if (budget.value >= total()) {
      budget.value = Number.POSITIVE_INFINITY
      complete = true
    }
  }

  function grow(): void {
    frame = 0
    if (!wanted()) return
    add()
    if (!complete) frame = requestAnimationFrame(grow)
  }

  watch(
    [total, wanted],
    ([n, more]) => {
      if (complete || frame || budget.value >= n || !more) return
      frame = requestAnimationFrame(grow)
    },
    { immediate: true },
  )
  onScopeDispose(() => {
    if (frame) cancelAnimationFrame(frame)
  })
  // A slice now, whatever is wanted: for a reader who moves past the drawn
  // end faster than frames come (holding an arrow key).
  function more(): void {
    if (!complete) add()
  }
  return { budget: readonly(budget), more }
}
