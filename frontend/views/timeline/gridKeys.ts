/**
 * Where an arrow, Home or End key moves the focus in a grid of `count` cells
 * laid out `columns` to a row; null for any other key. Movement stops at the
 * edges rather than wrapping, so holding a key never jumps across the grid.
 */
export function gridStep(
  index: number,
  key: string,
  count: number,
  columns: number,
): number | null {
  if (count <= 0) return null
  switch (key) {
    case 'ArrowRight':
      return Math.min(index + 1, count - 1)
    case 'ArrowLeft':
      return Math.max(index - 1, 0)
    case 'ArrowDown':
      return index + columns < count ? index + columns : index
    case 'ArrowUp':
      return index - columns >= 0 ? index - columns : index
    case 'Home':
      return 0
    case 'End':
      return count - 1
    default:
      return null
  }
}
