import { describe, expect, it } from 'vitest'
import type { MessageDto } from '@/client/chatClient'
import { sendStateOf, type SendState } from './sendState'

const base = { id: '~1', sender: '@ana:hs', senderName: 'Ana', ts: 1, body: 'hi' }
const chat = (status?: 'sending' | 'failed'): MessageDto => ({
  ...base,
  isMe: true,
  mentionsMe: false,
  reactions: [],
  edited: false,
  encrypted: false,
  ...(status ? { status } : {}),
})

describe('send state', () => {
  const failed: SendState['failure'] = {
    text: "⚠ Message didn't send.",
    actions: [
      { label: 'Retry', action: 'retry' },
      { label: 'Delete', action: 'cancel' },
    ],
  }

  it.each<[string, MessageDto, SendState]>([
    ['on its way', chat('sending'), { dimmed: true, headerNote: 'sending…', failure: null }],
    ['failed', chat('failed'), { dimmed: false, headerNote: '', failure: failed }],
    ['sent', chat(), { dimmed: false, headerNote: '', failure: null }],
    [
      'a system line',
      { ...base, isMe: false, system: true },
      { dimmed: false, headerNote: '', failure: null },
    ],
    [
      'an undecryptable message',
      { ...base, isMe: false, encrypted: true, locked: true, lockedPermanent: false },
      { dimmed: false, headerNote: '', failure: null },
    ],
  ])('%s', (_, message, state) => {
    expect(sendStateOf(message)).toEqual(state)
  })
})
