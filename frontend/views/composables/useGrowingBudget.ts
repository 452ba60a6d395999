import { onScopeDispose, readonly, ref, watch, type Ref } from 'vue'

export interface UseGrowingBudgetOptions {
  /** Rows drawn in the first frame: enough to fill a tall window. */
  first?: number
  /** Rows added in each following frame, small enough to stay a short task. */
  step?: number
}

/**
 * How many rows of a long list to draw now. A thousand rows at once would
 * hold the first paint for a quarter of a second; instead the first screenful
 * paints at once and the rest follows a slice per animation frame. Once the
 * whole list has been drawn, later growth is drawn at once, as a refresh only
 * changes a few rows.
 */
export function useGrowingBudget(
  total: () => number,
  { first = 40, step = 120 }: UseGrowingBudgetOptions = {},
): Readonly<Ref<number>> {
  const budget = ref(first)
  let frame = 0
  let complete = false

  function grow(): void {
    frame = 0
    budget.value += step
    if (budget.value >= total()) {
      budget.value = Number.POSITIVE_INFINITY
      complete = true
    } else frame = requestAnimationFrame(grow)
  }

  watch(
    total,
    (n) => {
      if (complete || frame || budget.value >= n) return
      frame = requestAnimationFrame(grow)
    },
    { immediate: true },
  )
  onScopeDispose(() => {
    if (frame) cancelAnimationFrame(frame)
  })
  return readonly(budget)
}
