export const SCALE_KEY = 'velmo.scale'
export const MIN_SCALE = 0.8
export const MAX_SCALE = 1.4

/** A stored or requested zoom scale made safe to apply. */
export function normaliseScale(value: unknown): number {
  const n = typeof value === 'number' ? value : Number.parseFloat(String(value ?? ''))
  if (!Number.isFinite(n) || n <= 0) return 1
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, n))
}

const ZOOM_STEPS = [0.9, 1, 1.15, 1.3] as const

/** One zoom step up or down from the step nearest the current scale. */
export function zoomStep(current: number, direction: 1 | -1): number {
  let nearest = 0
  ZOOM_STEPS.forEach((step, i) => {
    // Only a clearly nearer step wins, so a tie (up to float error) keeps
    // the lower one.
    if (Math.abs(step - current) < Math.abs(ZOOM_STEPS[nearest]! - current) - 1e-9) nearest = i
  })
  const next = Math.min(ZOOM_STEPS.length - 1, Math.max(0, nearest + direction))
  return ZOOM_STEPS[next]!
}

export function prefersLight(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-color-scheme: light)').matches
    : false
}

export function resolvedTheme(value: string): string {
  if (value !== 'system') return value
  return prefersLight() ? 'light' : 'dark'
}
