// The pins slice against a fake client service: it acts on the open room, and
// its answers follow the pin list whenever the timeline is read again.
import { describe, expect, it, vi } from 'vitest'
import { computed, nextTick, ref } from 'vue'
import type { RoomDetailsDto } from '../core'
import { usePins, type PinsClient } from './pins'

function setup(roomId: string | null = '!a:hs') {
  const pinned: Record<string, string[]> = { '!a:hs': ['$1'], '!b:hs': ['$2'] }
  const client = {
    getPinnedEventIds: vi.fn((room: string) => pinned[room] ?? []),
    // The real count leaves out pins of deleted messages; here, of ids without "$".
    getPinnedCount: vi.fn(
      (room: string) => (pinned[room] ?? []).filter((id) => id[0] === '$').length,
    ),
    pinMessage: vi.fn(async (_room: string, _id: string) => undefined),
    unpinMessage: vi.fn(async (_room: string, _id: string) => undefined),
  } satisfies PinsClient
  const activeRoomId = ref<string | null>(roomId)
  const details = ref<RoomDetailsDto | null>(null)
  const refreshDetails = vi.fn()
  const revision = ref(0)
  const pins = usePins(client, {
    selection: { activeRoomId, details, refreshDetails },
    timeline: { revision },
  })
  return { pinned, client, activeRoomId, refreshDetails, revision, pins }
}

describe('pins of the open room', () => {
  it('answers for the open room and follows the list when the timeline is read again', () => {
    const { pinned, activeRoomId, revision, pins } = setup()
    const shown = computed(() => ['$1', '$2', '$3'].filter(pins.isPinned))
    expect(shown.value).toEqual(['$1'])
    activeRoomId.value = '!b:hs'
    expect(shown.value).toEqual(['$2'])
    // The new list arrives with sync, which re-reads the timeline, even
    // when no message in it changed.
    pinned['!b:hs'] = ['$2', '$3']
    revision.value++
    expect(shown.value).toEqual(['$2', '$3'])
    activeRoomId.value = null
    expect(shown.value).toEqual([])
  })

  it('pins and unpins in the open room, then reads the details again', async () => {
    const { client, refreshDetails, pins } = setup()
    await pins.pinMessage('$2')
    await pins.unpinMessage('$1')
    expect(client.pinMessage.mock.calls).toEqual([['!a:hs', '$2']])
    expect(client.unpinMessage.mock.calls).toEqual([['!a:hs', '$1']])
    expect(refreshDetails).toHaveBeenCalledTimes(2)
  })

  it('does nothing without an open room', async () => {
    const { client, pins } = setup(null)
    await pins.pinMessage('$1')
    expect(client.pinMessage).not.toHaveBeenCalled()
  })

  it('passes a refusal on to the screen and leaves the details as they were', async () => {
    const { client, refreshDetails, pins } = setup()
    client.unpinMessage.mockRejectedValueOnce(
      Object.assign(new Error('no'), { errcode: 'M_FORBIDDEN' }),
    )
    await expect(pins.unpinMessage('$1')).rejects.toMatchObject({ errcode: 'M_FORBIDDEN' })
    expect(refreshDetails).not.toHaveBeenCalled()
  })

  it('counts the open room’s pins as the timeline is read again', () => {
    const { pinned, activeRoomId, revision, pins } = setup()
    expect(pins.pinnedCount.value).toBe(1)
    pinned['!a:hs'] = ['$1', 'gone', '$3']
    revision.value++
    expect(pins.pinnedCount.value).toBe(2)
    activeRoomId.value = null
    expect(pins.pinnedCount.value).toBe(0)
  })

  it('opens the pinned list only with a room open, and closes it on leaving the room', async () => {
    const { activeRoomId, pins } = setup()
    pins.openPinned()
    expect(pins.pinnedPanelOpen.value).toBe(true)
    activeRoomId.value = '!b:hs'
    await nextTick()
    expect(pins.pinnedPanelOpen.value).toBe(false)
    activeRoomId.value = null
    await nextTick()
    pins.openPinned()
    expect(pins.pinnedPanelOpen.value).toBe(false)
  })
})
