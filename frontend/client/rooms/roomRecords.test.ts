import { describe, expect, it } from 'vitest'
import { FULL_REBUILD_MS, RoomRecordCache } from './roomRecords'

const rooms = (...ids: string[]) => ids.map((roomId) => ({ roomId }))

function counting(now: () => number = () => 0) {
  const cache = new RoomRecordCache<string>(now)
  const built: string[] = []
  let version = 0
  const list = (ids: string[], stillTrue?: (record: string) => boolean) =>
    cache.list(
      rooms(...ids),
      (r) => {
        built.push(r.roomId)
        return `${r.roomId}@${version}`
      },
      stillTrue,
    )
  return { cache, built, list, bump: () => version++ }
}

describe('room records kept between listings', () => {
  it('rebuilds only the rooms reported changed, in the order given', () => {
    const { cache, built, list, bump } = counting()
    expect(list(['a', 'b', 'c'])).toEqual(['a@0', 'b@0', 'c@0'])
    bump()
    cache.roomChanged('b')
    built.length = 0
    expect(list(['c', 'b', 'a'])).toEqual(['c@0', 'b@1', 'a@0'])
    expect(built).toEqual(['b'])
  })

  it('rebuilds a kept record the caller finds out of date, and everything on request', () => {
    const { cache, built, list, bump } = counting()
    list(['a', 'b'])
    bump()
    built.length = 0
    expect(list(['a', 'b'], (record) => record !== 'a@0')).toEqual(['a@1', 'b@0'])
    expect(built).toEqual(['a'])
    cache.allChanged()
    built.length = 0
    list(['a', 'b'])
    expect(built).toEqual(['a', 'b'])
  })

  it('builds again after a while without any report, and forgets rooms no longer listed', () => {
    let now = 1_000
    const { built, list } = counting(() => now)
    list(['a', 'b'])
    built.length = 0
    now += FULL_REBUILD_MS - 1
    list(['a'])
    expect(built).toEqual([])
    list(['a', 'b'])
    // "b" was dropped from the listing in between, so it is new again.
    expect(built).toEqual(['b'])
    now += 1
    built.length = 0
    list(['a', 'b'])
    expect(built).toEqual(['a', 'b'])
  })
})
