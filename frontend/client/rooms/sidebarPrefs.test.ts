import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { normalizeSidebarPrefs, type SidebarPrefs } from './sidebarPrefs'
import { SidebarPrefsModel } from './sidebarPrefsModel'

describe('normalizeSidebarPrefs', () => {
  it.each([
    ['absent', undefined, { order: ['fav', 'convo', 'dm'], hidden: [], folded: [] }],
    ['only dm', { order: ['dm'] }, { order: ['dm', 'fav', 'convo'], hidden: [], folded: [] }],
    [
      'order not a list',
      { order: 'dm', hidden: ['convo'] },
      { order: ['fav', 'convo', 'dm'], hidden: ['convo'], folded: [] },
    ],
    [
      'mixed elements',
      { order: ['x', 3, 'convo', null], folded: [{}, 'dm'] },
      { order: ['x', 'convo', 'fav', 'dm'], hidden: [], folded: ['dm'] },
    ],
    ['not an object', 'garbage', { order: ['fav', 'convo', 'dm'], hidden: [], folded: [] }],
    ['an array', ['fav'], { order: ['fav', 'convo', 'dm'], hidden: [], folded: [] }],
  ])('%s', (_, content, expected) => {
    expect(normalizeSidebarPrefs(content)).toEqual(expected)
  })
})

describe('sidebar edits and saving', () => {
  let saves: SidebarPrefs[]
  let release: (() => void)[]
  let model: SidebarPrefsModel

  beforeEach(() => {
    vi.useFakeTimers()
    saves = []
    release = []
    model = new SidebarPrefsModel({
      // Each save stays in flight until the test lets it finish.
      save: (prefs) => {
        saves.push(prefs)
        return new Promise<void>((resolve) => release.push(resolve))
      },
      onChange: () => {},
    })
  })
  afterEach(() => {
    model.dispose()
    vi.useRealTimers()
  })

  it('collapses quick edits into one save of the final state', async () => {
    model.toggleSectionFolded('dm')
    model.moveSection('dm', -1)
    model.toggleSectionHidden('fav')
    await vi.advanceTimersByTimeAsync(399)
    expect(saves).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(saves).toEqual([{ order: ['fav', 'dm', 'convo'], hidden: ['fav'], folded: ['dm'] }])
  })

  it.each([
    ['moving the first section up', (m: SidebarPrefsModel) => m.moveSection('fav', -1)],
    ['moving the last section down', (m: SidebarPrefsModel) => m.moveSection('dm', 1)],
    ['moving an unknown section', (m: SidebarPrefsModel) => m.moveSection('nope', 1)],
  ])('does nothing and saves nothing for %s', async (_, act) => {
    act(model)
    await vi.advanceTimersByTimeAsync(1000)
    expect(saves).toHaveLength(0)
    expect(model.current.order).toEqual(['fav', 'convo', 'dm'])
  })

  it('keeps the last visible section visible', async () => {
    model.toggleSectionHidden('fav')
    model.toggleSectionHidden('convo')
    model.toggleSectionHidden('dm')
    expect(model.current.hidden).toEqual(['fav', 'convo'])
    model.toggleSectionHidden('fav')
    expect(model.current.hidden).toEqual(['convo'])
  })

  it('ignores server copies while a save is pending or in flight, then takes them', async () => {
    const other: SidebarPrefs = { order: ['convo', 'dm', 'fav'], hidden: [], folded: [] }
    model.toggleSectionFolded('convo')
    model.fromServer(other)
    expect(model.current.folded).toEqual(['convo'])
    await vi.advanceTimersByTimeAsync(400)
    model.fromServer(other)
    expect(model.current.folded).toEqual(['convo'])
    release.shift()!()
    await vi.advanceTimersByTimeAsync(0)
    model.fromServer(other)
    expect(model.current).toEqual(other)
  })

  it('sends saves one at a time, in edit order', async () => {
    model.toggleSectionFolded('fav')
    await vi.advanceTimersByTimeAsync(400)
    model.toggleSectionFolded('dm')
    await vi.advanceTimersByTimeAsync(400)
    expect(saves).toHaveLength(1)
    release.shift()!()
    await vi.advanceTimersByTimeAsync(0)
    expect(saves.map((s) => s.folded)).toEqual([['fav'], ['fav', 'dm']])
  })
})
