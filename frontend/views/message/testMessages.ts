// Message records for this folder's tests: a plain default, and what a test
// cares about on top.
import type { ChatMessage, MessageDto } from './messageTypes'

export const chatMessage = (over: Partial<ChatMessage> = {}): ChatMessage => ({
  id: '$m1',
  sender: '@ana:hs.example',
  senderName: 'Ana',
  ts: 1_700_000_000_000,
  body: 'hello there',
  isMe: false,
  mentionsMe: false,
  reactions: [],
  edited: false,
  encrypted: false,
  ...over,
})

export const photo = { url: 'mxc://hs/p', thumbUrl: 'mxc://hs/p', name: 'p.png', isImage: true }

export const joinLine = (): MessageDto => ({
  id: '$j1',
  sender: '@ben:hs.example',
  senderName: 'Ben',
  ts: 1_700_000_000_000,
  body: 'Ben joined the room',
  isMe: false,
  system: true,
})

export const lockedMessage = (isMe: boolean): MessageDto => ({
  id: '$e1',
  sender: '@ana:hs.example',
  senderName: 'Ana',
  ts: 1_700_000_000_000,
  isMe,
  encrypted: true,
  locked: true,
  lockedPermanent: false,
  body: '🔒 This message can’t be decrypted on this device',
})
