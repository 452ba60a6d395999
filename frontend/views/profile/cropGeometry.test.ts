import { describe, expect, it } from 'vitest'
import {
  centred,
  moved,
  outputName,
  scaleOf,
  sourceRect,
  VIEWPORT,
  zoomed,
  type Frame,
} from './cropGeometry'

/** The image point (in image pixels) under the viewport's centre. */
function centrePoint(f: Frame): [number, number] {
  const s = scaleOf(f)
  return [(VIEWPORT / 2 - f.x) / s, (VIEWPORT / 2 - f.y) / s]
}

describe('framing a picture under the viewport', () => {
  it('starts a very wide picture centred, filling the height, and will not move it vertically', () => {
    const f = centred(4000, 500)
    expect(f.base).toBeCloseTo(VIEWPORT / 500)
    expect(f.y).toBe(0)
    expect(f.x).toBeCloseTo((VIEWPORT - 4000 * f.base) / 2)
    const dragged = moved(f, 0, 120)
    expect(dragged.y).toBe(0)
    expect(moved(f, 0, -120).y).toBe(0)
    // Sideways it moves freely until an edge would show.
    expect(moved(f, 50, 0).x).toBeCloseTo(f.x + 50)
    expect(moved(f, 1e6, 0).x).toBe(0)
    expect(moved(f, -1e6, 0).x).toBeCloseTo(VIEWPORT - 4000 * f.base)
  })

  it('covers the viewport with a tall or small picture too', () => {
    const sizes: [number, number][] = [
      [300, 2000],
      [50, 40],
    ]
    for (const [w, h] of sizes) {
      const f = centred(w, h)
      const s = scaleOf(f)
      expect(Math.min(w * s, h * s)).toBeCloseTo(VIEWPORT)
      expect(f.x).toBeLessThanOrEqual(0)
      expect(f.y).toBeLessThanOrEqual(0)
    }
  })

  it('keeps the point under the centre in place while zooming in and out', () => {
    let f = moved(centred(1600, 1200), -70, 25)
    const before = centrePoint(f)
    f = zoomed(f, 2.5)
    expect(centrePoint(f)[0]).toBeCloseTo(before[0])
    expect(centrePoint(f)[1]).toBeCloseTo(before[1])
    f = zoomed(f, 1.4)
    expect(centrePoint(f)[0]).toBeCloseTo(before[0])
    expect(centrePoint(f)[1]).toBeCloseTo(before[1])
  })

  it('pulls an edge back in when zooming out would uncover the viewport', () => {
    // Dragged to the far corner at full zoom, then zoomed out again.
    let f = moved(zoomed(centred(1000, 1000), 3), 1e6, 1e6)
    expect([f.x, f.y]).toEqual([0, 0])
    f = zoomed(f, 1)
    expect([f.x, f.y]).toEqual([0, 0])
    // Zoom stays within its range.
    expect(zoomed(f, 7).zoom).toBe(3)
    expect(zoomed(f, 0.2).zoom).toBe(1)
  })

  it('crops the square under the viewport, in image pixels', () => {
    const f = moved(zoomed(centred(1000, 500), 2), 30, -40)
    const s = scaleOf(f)
    const r = sourceRect(f)
    expect(r.side).toBeCloseTo(VIEWPORT / s)
    expect(r.sx).toBeCloseTo(-f.x / s)
    expect(r.sy).toBeCloseTo(-f.y / s)
    // The square stays within the picture.
    expect(r.sx + r.side).toBeLessThanOrEqual(1000 + 1e-9)
    expect(r.sy + r.side).toBeLessThanOrEqual(500 + 1e-9)
  })
})

describe('name of the cropped file', () => {
  it.each([
    ['holiday.jpeg', 'holiday.png'],
    ['me.PNG', 'me.png'],
    ['scan.2024.webp', 'scan.2024.png'],
    ['noextension', 'noextension.png'],
    ['.hidden', '.hidden.png'],
    ['', 'avatar.png'],
    [undefined, 'avatar.png'],
  ])('%s → %s', (name, expected) => {
    expect(outputName(name)).toBe(expected)
  })
})
