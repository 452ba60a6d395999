// The pins slice against a fake client service: it acts on the open room, and
// its answers follow the pin list whenever the timeline is read again.
import { describe, expect, it, vi } from 'vitest'
import { computed, nextTick, ref } from 'vue'
import type { MessageDto } from '../chatClient'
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
    // Only the loaded pins come back, as the client service does.
    getPinnedMessages: vi.fn((room: string) =>
      (pinned[room] ?? []).filter((id) => id !== '$unloaded').map(message),
    ),
    pinMessage: vi.fn(async (_room: string, _id: string) => undefined),
    unpinMessage: vi.fn(async (_room: string, _id: string) => undefined),
  } satisfies PinsClient
  const activeRoomId = ref<string | null>(roomId)
  const details = ref<RoomDetailsDto | null>(null)
  const refreshDetails = vi.fn()
  const revision = ref(0)
  const pinnedPanelOpen = ref(false)
  const jumpToMessageId = ref<string | null>(null)
  const pins = usePins(client, {
    selection: { activeRoomId, details, refreshDetails, pinnedPanelOpen, jumpToMessageId },
    timeline: { revision },
  })
  const shownIds = () => pins.pinnedMessages.value.map((m) => m.id)
  return {
    pinned,
    client,
    activeRoomId,
    refreshDetails,
    revision,
    pinnedPanelOpen,
    jumpToMessageId,
    pins,
    shownIds,
  }
}

function message(id: string): MessageDto {
  return { id, sender: '@b:hs', senderName: 'B', ts: 1, body: `body ${id}` } as MessageDto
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
})

describe('the pinned count', () => {
  it('counts the open room’s pins as the timeline is read again', () => {
    const { pinned, activeRoomId, revision, pins } = setup()
    expect(pins.pinnedCount.value).toBe(1)
    pinned['!a:hs'] = ['$1', 'gone', '$3']
    revision.value++
    expect(pins.pinnedCount.value).toBe(2)
    activeRoomId.value = null
    expect(pins.pinnedCount.value).toBe(0)
  })
})

describe('the pinned-messages panel', () => {
  it('opens with the loaded pins of the open room and closes when another room opens', async () => {
    const { pinned, activeRoomId, pinnedPanelOpen, refreshDetails, pins, shownIds } = setup()
    pinned['!a:hs'] = ['$1', '$unloaded', '$3']
    pins.openPinned()
    expect(pinnedPanelOpen.value).toBe(true)
    expect(shownIds()).toEqual(['$1', '$3'])
    // The pinned count in the details is read again too.
    expect(refreshDetails).toHaveBeenCalled()
    activeRoomId.value = '!b:hs'
    await nextTick()
    expect(pinnedPanelOpen.value).toBe(false)
    expect(shownIds()).toEqual([])
  })

  it('stays closed without an open room', () => {
    const { pinnedPanelOpen, pins } = setup(null)
    pins.openPinned()
    expect(pinnedPanelOpen.value).toBe(false)
  })

  it('follows pins changed elsewhere while open, and after an unpin here', async () => {
    const { pinned, revision, pins, shownIds } = setup()
    pins.openPinned()
    pinned['!a:hs'] = ['$1', '$2']
    revision.value++
    await nextTick()
    expect(shownIds()).toEqual(['$1', '$2'])
    pinned['!a:hs'] = ['$2']
    await pins.unpinMessage('$1')
    expect(shownIds()).toEqual(['$2'])
  })

  it('closes on a jump and hands the message to the list', () => {
    const { pinnedPanelOpen, jumpToMessageId, pins } = setup()
    pins.openPinned()
    pins.jumpToMessage('$1')
    expect(pinnedPanelOpen.value).toBe(false)
    expect(jumpToMessageId.value).toBe('$1')
  })
})
