import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { useAuthStore } from '@/accounts/authStore'
import { useChatStore } from '@/client/chat'
import { deferred } from '@/client/chat/testFixtures'
import type { MemberDto, RoomDetailsDto, UserHitDto } from '@/client/core'
import { SEARCH_DELAY_MS, useAddPeople } from './useAddPeople'

const ME = '@me:hs'
const person = (userId: string): UserHitDto => ({ userId, displayName: userId.slice(1, 4) })
const member = (userId: string): MemberDto => ({ ...person(userId), powerLevel: 0, role: 'member' })

function setUp(over: Partial<RoomDetailsDto> = {}) {
  setActivePinia(createPinia())
  const auth = useAuthStore()
  auth.state.sessions = [{ homeserver: 'https://hs', userId: ME, accessToken: 't' }]
  auth.state.activeUserId = ME
  const chat = useChatStore()
  chat.details = {
    id: '!dm:hs',
    isDirect: true,
    memberCount: 2,
    members: [member(ME), member('@ana:hs')],
    ...over,
  } as RoomDetailsDto
  const onGroupStarted = vi.fn()
  const scope = effectScope()
  const people = scope.run(() => useAddPeople({ onGroupStarted }))!
  return { chat, people, onGroupStarted, scope }
}

describe('the add-people panel', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('asks the directory once typing rests on two or more characters, and lists only newcomers', async () => {
    const { chat, people, scope } = setUp()
    const search = vi
      .spyOn(chat, 'searchPeople')
      .mockResolvedValue([person('@ana:hs'), person('@ben:hs')])
    people.query.value = 'b'
    await vi.advanceTimersByTimeAsync(1000)
    expect(search).not.toHaveBeenCalled()

    people.query.value = 'be'
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    people.query.value = ' ben '
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    expect(search).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(search.mock.calls).toEqual([['ben']])
    expect(people.results.value).toEqual([person('@ben:hs')])
    scope.stop()
  })

  it('drops a late answer once the query has become too short', async () => {
    const { chat, people, scope } = setUp()
    const answer = deferred<UserHitDto[]>()
    vi.spyOn(chat, 'searchPeople').mockReturnValue(answer.promise)
    people.query.value = 'be'
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    people.query.value = 'b'
    await nextTick()
    answer.resolve([person('@ben:hs')])
    await vi.advanceTimersByTimeAsync(0)
    expect(people.results.value).toEqual([])
    scope.stop()
  })

  it('starts one group with the partner and the chosen, however often it is pressed', async () => {
    const { chat, people, onGroupStarted, scope } = setUp()
    const made = deferred<string>()
    const create = vi.spyOn(chat, 'createGroup').mockReturnValue(made.promise)
    people.toggle(person('@ben:hs'))
    people.toggle(person('@cy:hs'))
    expect(people.peopleInGroup.value).toBe(4)
    people.groupName.value = '   '
    void people.startGroup()
    void people.startGroup()
    expect(people.creating.value).toBe(true)
    made.resolve('!new:hs')
    await vi.advanceTimersByTimeAsync(0)
    expect(create.mock.calls).toEqual([[['@ana:hs', '@ben:hs', '@cy:hs'], undefined]])
    expect(onGroupStarted).toHaveBeenCalledOnce()
    expect(people.creating.value).toBe(false)
    scope.stop()
  })
})
