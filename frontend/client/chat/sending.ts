// The composer's side of the open room: sending, replying, editing, deleting,
// reactions, typing notices and attachments.
import { ref } from 'vue'
import type { MessageDto } from '../timeline'
import type { ChatClient } from './clientService'
import type { Selection } from './selection'
import type { Timeline } from './timeline'

export interface ReplyTarget {
  id: string
  senderName: string
  body: string
}

export type SendingClient = Pick<
  ChatClient,
  | 'sendMessage'
  | 'sendReply'
  | 'editMessage'
  | 'deleteMessage'
  | 'retrySend'
  | 'cancelSend'
  | 'toggleReaction'
  | 'sendTyping'
  | 'sendAttachment'
  | 'messageOverLimit'
  | 'uploadLimit'
>

/** What a reply quotes: the text, or a label for an attachment. */
export function replyBody(m: MessageDto): string {
  const a = 'attachment' in m ? m.attachment : undefined
  if (!a) return m.body
  if (a.isImage) return '📷 Photo'
  if (a.mimetype?.startsWith('video/')) return '🎬 Video'
  if (a.mimetype?.startsWith('audio/')) return '🎵 Audio'
  return `📎 ${a.name || 'File'}`
}

export function useSending(
  client: SendingClient,
  deps: {
    selection: Pick<Selection, 'activeRoomId'>
    timeline: Pick<Timeline, 'reloadTimeline' | 'drop' | 'expectEcho'>
  },
) {
  const { activeRoomId } = deps.selection
  const { reloadTimeline, drop, expectEcho } = deps.timeline
  const replyingTo = ref<ReplyTarget | null>(null)
  const uploadProgress = ref<{ roomId: string; loaded: number; total: number } | null>(null)

  async function send(text: string): Promise<void> {
    const body = text.trim()
    const roomId = activeRoomId.value
    if (!body || !roomId) return
    const reply = replyingTo.value
    expectEcho()
    const sending = reply
      ? client.sendReply(roomId, reply.id, body)
      : client.sendMessage(roomId, body)
    if (reply) replyingTo.value = null
    // The local echo is announced by the client when the message is put
    // together (after its mentions are looked up), and the timeline answers
    // that at once; reading it here, before, would only redraw the old list.
    try {
      await sending
    } finally {
      if (roomId === activeRoomId.value) reloadTimeline()
    }
  }

  /** The size of `text` as a message of the open room when too large to send; else null. */
  async function messageOverLimit(text: string): Promise<number | null> {
    const roomId = activeRoomId.value
    return roomId ? client.messageOverLimit(roomId, text.trim()) : null
  }

  /** The largest file the homeserver takes, in bytes; null when it does not say. */
  function uploadLimit(): Promise<number | null> {
    return client.uploadLimit().catch(() => null)
  }

  function setReplyTo(message: MessageDto): void {
    replyingTo.value = { id: message.id, senderName: message.senderName, body: replyBody(message) }
  }

  function clearReplyTo(): void {
    replyingTo.value = null
  }

  async function editMessage(eventId: string, text: string): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId || !text.trim()) return
    expectEcho()
    await client.editMessage(roomId, eventId, text.trim())
    reloadTimeline()
  }

  async function deleteMessage(eventId: string): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    drop(eventId)
    try {
      await client.deleteMessage(roomId, eventId)
    } finally {
      reloadTimeline()
    }
  }

  async function retrySend(eventId: string): Promise<void> {
    if (!activeRoomId.value) return
    expectEcho()
    await client.retrySend(activeRoomId.value, eventId)
    reloadTimeline()
  }

  function cancelSend(eventId: string): void {
    if (!activeRoomId.value) return
    client.cancelSend(activeRoomId.value, eventId)
    drop(eventId)
    reloadTimeline()
  }

  async function toggleReaction(eventId: string, key: string): Promise<void> {
    if (!activeRoomId.value) return
    expectEcho()
    await client.toggleReaction(activeRoomId.value, eventId, key)
    reloadTimeline()
  }

  async function sendTyping(isTyping: boolean): Promise<void> {
    if (activeRoomId.value) await client.sendTyping(activeRoomId.value, isTyping)
  }

  async function sendFile(file: File, caption?: string): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    try {
      await client.sendAttachment(roomId, file, caption, {
        onProgress: (p) => (uploadProgress.value = { roomId, loaded: p.loaded, total: p.total }),
      })
    } finally {
      uploadProgress.value = null
      reloadTimeline()
    }
  }

  function reset(): void {
    replyingTo.value = null
    uploadProgress.value = null
  }

  return {
    replyingTo,
    uploadProgress,
    send,
    messageOverLimit,
    uploadLimit,
    setReplyTo,
    clearReplyTo,
    editMessage,
    deleteMessage,
    retrySend,
    cancelSend,
    toggleReaction,
    sendTyping,
    sendFile,
    reset,
  }
}

export type Sending = ReturnType<typeof useSending>
