// Where the emoji picker opens. Its box is 320×330 and the extra room keeps a
// margin to the button and to the window's edges.
const PICKER_HEIGHT = 338
const PICKER_WIDTH = 332
const GAP = 6
const EDGE = 8

export interface Point {
  top: number
  left: number
}

/** Under the button when it fits in the window, otherwise over it. */
export function pickerBelowOrAbove(
  button: { top: number; bottom: number; left: number },
  win: { width: number; height: number },
): Point {
  const top =
    button.bottom + PICKER_HEIGHT <= win.height
      ? button.bottom + GAP
      : Math.max(EDGE, button.top - PICKER_HEIGHT)
  const left = Math.max(EDGE, Math.min(button.left, win.width - PICKER_WIDTH))
  return { top, left }
}

/** Centred near the bottom, for a picker opened without a button (a touch sheet). */
export function pickerNearBottomCentre(win: { width: number; height: number }): Point {
  return {
    top: Math.max(EDGE, win.height - 360),
    left: Math.max(EDGE, Math.round((win.width - PICKER_WIDTH) / 2)),
  }
}
