// Rooms read straight from a first sync response, which other people's
// clients filled: odd shapes must cost a field, never the list.
import { describe, expect, it } from 'vitest'
import { listsOfFirstSync } from './syncedRooms'

const ME = '@me:hs'
const member = (userId: string, content: unknown) => ({
  type: 'm.room.member',
  state_key: userId,
  sender: userId,
  content,
})

describe('the lists of a first sync', () => {
  it('are null for anything but a sync response', () => {
    for (const body of [null, 'text', [], {}, { next_batch: 5 }]) {
      expect(listsOfFirstSync(body, ME)).toBeNull()
    }
  })

  it('keep every room whose events are malformed, with what can be read', () => {
    const lists = listsOfFirstSync(
      {
        next_batch: 's1',
        account_data: { events: [{ type: 'm.direct', content: { '@bob:hs': ['!dm', 7] } }, 3] },
        rooms: {
          join: {
            '!odd': {
              state: { events: [{ type: 'm.room.name', state_key: '', content: 'not an object' }] },
              timeline: { events: 'none', limited: true },
              unread_notifications: { notification_count: -4, highlight_count: 'many' },
              unread_thread_notifications: { $t: { notification_count: 2 }, $u: null },
              summary: { 'm.joined_member_count': 'lots' },
              account_data: { events: [{ type: 'm.tag', content: { tags: ['m.favourite'] } }] },
            },
            '!dm': {
              state: {
                events: [
                  member(ME, { membership: 'join' }),
                  member('@bob:hs', { membership: 'join', displayname: 42 }),
                  { type: 'm.room.topic', content: { topic: 'no state key' } },
                ],
              },
              timeline: {
                events: [{ type: 'm.room.message', origin_server_ts: 'late', content: {} }, null],
              },
            },
            '!broken': 'not a room',
          },
          invite: { '!inv': { invite_state: null } },
        },
      },
      ME,
    )
    expect(lists?.spaces).toEqual([])
    expect(lists?.rooms.map((r) => [r.id, r.name, r.unread, r.isDirect, r.isFavourite])).toEqual([
      ['!odd', 'Empty room', 2, false, false],
      ['!dm', '@bob:hs', 0, true, false],
      ['!inv', 'Empty room', 0, false, false],
    ])
  })
})
