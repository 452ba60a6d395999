// Where the picture sits under the round viewport of the crop dialog, and
// which part of it becomes the square avatar. All lengths are in viewport
// pixels except the source rectangle, which is in image pixels.

/** Side of the square that holds the round viewport. */
export const VIEWPORT = 280
/** Side of the square image handed back. */
export const OUTPUT = 512
export const ZOOM_MIN = 1
export const ZOOM_MAX = 3
export const ZOOM_STEP = 0.01

export interface Frame {
  /** Natural size of the image. */
  w: number
  h: number
  /** The scale at which the image just covers the viewport. */
  base: number
  zoom: number
  /** Position of the image's top-left corner in the viewport (never positive). */
  x: number
  y: number
}

export const scaleOf = (f: Pick<Frame, 'base' | 'zoom'>) => f.base * f.zoom

/** Keeps the viewport covered: the image may not slide past any edge. */
export function clamped(f: Frame): Frame {
  const s = scaleOf(f)
  const clamp = (v: number, size: number) => Math.min(0, Math.max(VIEWPORT - size * s, v))
  return { ...f, x: clamp(f.x, f.w), y: clamp(f.y, f.h) }
}

/** A fresh picture at the given zoom, covering the viewport and centred on it. */
export function centred(w: number, h: number, zoom = ZOOM_MIN): Frame {
  const base = Math.max(VIEWPORT / w, VIEWPORT / h)
  const s = base * zoom
  return clamped({ w, h, base, zoom, x: (VIEWPORT - w * s) / 2, y: (VIEWPORT - h * s) / 2 })
}

export function moved(f: Frame, dx: number, dy: number): Frame {
  return clamped({ ...f, x: f.x + dx, y: f.y + dy })
}

/** A new zoom that keeps the point under the viewport's centre where it is. */
export function zoomed(f: Frame, zoom: number): Frame {
  const next = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom))
  const ratio = (f.base * next) / scaleOf(f)
  const c = VIEWPORT / 2
  return clamped({ ...f, zoom: next, x: c - (c - f.x) * ratio, y: c - (c - f.y) * ratio })
}

/** The image square under the viewport, corners included, in image pixels. */
export function sourceRect(f: Frame): { sx: number; sy: number; side: number } {
  const s = scaleOf(f)
  return { sx: -f.x / s, sy: -f.y / s, side: VIEWPORT / s }
}

/** "photo.jpeg" → "photo.png"; a file without a name becomes "avatar.png". */
export function outputName(name: string | undefined): string {
  const trimmed = (name ?? '').trim()
  if (!trimmed) return 'avatar.png'
  const dot = trimmed.lastIndexOf('.')
  const stem = dot > 0 ? trimmed.slice(0, dot) : trimmed
  return `${stem}.png`
}
