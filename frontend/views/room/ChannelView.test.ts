// What the pane shows for the open conversation's situation: who may write,
// the notices above the messages, and a conversation the user has left. The
// message list and the composer are stood in for; the client service answers
// the two questions about the user's standing in the room.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import type { Departure, MemberDto, RoomDto } from '@/client/chatClient'
import ChannelView from './ChannelView.vue'

const prefetchRoomParts = vi.hoisted(() => vi.fn())
const standing = vi.hoisted(() => ({
  canPost: true,
  departure: null as Departure | null,
}))
vi.mock('@/client/chatClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/client/chatClient')>()),
  canPostIn: () => standing.canPost,
  departureFrom: () => standing.departure,
}))

vi.mock('./roomParts', async () => {
  const { defineComponent, h } = await import('vue')
  return {
    MessageList: () => h('div'),
    Composer: defineComponent({
      props: { placeholder: { type: String, default: '' } },
      setup: (props) => () => h('div', { class: 'composer-stub' }, props.placeholder),
    }),
    prefetchRoomParts,
  }
})

const ROOM: RoomDto = {
  id: '!r:hs',
  name: 'Team',
  isDirect: false,
  lastTs: 0,
  unread: 0,
  mentionHighlight: 0,
  memberCount: 3,
  pendingInvite: false,
  isEncrypted: false,
  isFavourite: false,
  canAddToSpace: false,
  dmPartnerPending: false,
}

function open(room: Partial<RoomDto> | null) {
  const chat = useChatStore()
  chat.rooms = room ? [{ ...ROOM, ...room }] : []
  chat.activeRoomId = ROOM.id
  return mount(ChannelView, {
    props: { phone: false },
    global: { stubs: { Avatar: true } },
  })
}

beforeEach(() => {
  setActivePinia(createPinia())
  standing.canPost = true
  standing.departure = null
  prefetchRoomParts.mockClear()
})

describe('the channel view', () => {
  it.each<[string, Partial<RoomDto>, boolean, string]>([
    ['a group', {}, true, 'Message #Team'],
    ['a direct conversation', { isDirect: true, name: 'Bo' }, true, 'Message Bo'],
    ['a room the user may only read', {}, false, 'You don’t have permission to post here.'],
    [
      'a partner who has not joined',
      { isDirect: true, name: 'Bo', dmPartnerPending: true },
      true,
      "Bo hasn't accepted your invite yet.",
    ],
    ['an unanswered invite', { pendingInvite: true }, false, 'You’ve been invited to #Team.'],
  ])('%s: %s', (_, room, canPost, shown) => {
    standing.canPost = canPost
    const wrapper = open(room)
    expect(wrapper.text()).toContain(shown)
    const composer = wrapper.find('.composer-stub')
    expect(composer.exists()).toBe(shown.startsWith('Message '))
  })

  it('joins an invite from the pane', async () => {
    const chat = useChatStore()
    const accept = vi.spyOn(chat, 'acceptInvite').mockResolvedValue()
    const wrapper = open({ pendingInvite: true })
    await wrapper.get('button.btn--primary').trigger('click')
    expect(accept).toHaveBeenCalledWith('!r:hs')
  })

  it('names each member whose identity changed, and lets the user check or dismiss', async () => {
    const chat = useChatStore()
    const ui = useUiStore()
    chat.activeMembers = [{ userId: '@bo:hs', displayName: 'Bo' } as MemberDto]
    chat.identityNoticeIds = ['@bo:hs', '@gone:hs']
    const wrapper = open({})
    const banners = wrapper.findAll('[role="alert"]')
    // Only members of the open room are named.
    expect(banners).toHaveLength(1)
    expect(banners[0]!.text()).toContain('Bo’s security identity changed.')
    const [verify, dismiss] = banners[0]!.findAll('button')
    expect(verify!.text()).toBe('Verify Bo')
    await verify!.trigger('click')
    expect(ui.profileUserId).toBe('@bo:hs')
    await dismiss!.trigger('click')
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
  })

  it('points an encrypted room to secure-messaging set-up while the account lacks it', async () => {
    const chat = useChatStore()
    chat.security = {
      cryptoReady: true,
      crossSigningReady: false,
      thisDeviceVerified: false,
      hasRecovery: false,
      keyBackupActive: false,
      needsSetup: true,
      needsRecovery: false,
    }
    const wrapper = open({ isEncrypted: true })
    expect(wrapper.text()).toContain('Set up secure messaging')
    chat.security = { ...chat.security, needsSetup: false }
    await flushPromises()
    expect(wrapper.text()).not.toContain('Set up secure messaging')
  })

  it.each<[Departure, string, boolean]>([
    ['left', 'You left this conversation.', true],
    ['removed', 'You were removed from this conversation.', true],
    ['banned', 'You were banned from this conversation.', false],
  ])('says when the user is no longer in the open room: %s', async (departure, text, rejoin) => {
    standing.departure = departure
    const chat = useChatStore()
    const join = vi.spyOn(chat, 'joinPublicRoom').mockResolvedValue('!r:hs')
    const wrapper = open(null)
    expect(wrapper.text()).toContain(text)
    expect(wrapper.text()).not.toContain('Welcome to Velmo')
    const button = wrapper.find('button')
    expect(button.exists() && button.text() === 'Rejoin').toBe(rejoin)
    if (rejoin) {
      await button.trigger('click')
      expect(join).toHaveBeenCalledWith('!r:hs')
    }
  })

  it('fetches the message list’s and composer’s code only once the client has prepared', async () => {
    open({})
    const chat = useChatStore()
    await flushPromises()
    expect(prefetchRoomParts).not.toHaveBeenCalled()
    chat.preparedOnce = true
    await flushPromises()
    expect(prefetchRoomParts).toHaveBeenCalledOnce()
  })

  it('welcomes when the open room is simply not listed yet', () => {
    // Just created, say: the list has not caught up, and nothing was left.
    expect(open(null).text()).toContain('Welcome to Velmo')
  })
})
