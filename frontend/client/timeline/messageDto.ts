import { EventStatus, EventType, MsgType, type MatrixEvent } from 'matrix-js-sdk'
import { mediaHttpUrl, safeFileName } from '../media'
import { asRecord, type Content } from '../core'
import { HTML_FORMAT } from './formatting'
import { GAME_START_MSGTYPE, parseGameStart, type GameStart } from '@/games/types'

// The records the message list shows, made from timeline events. Content comes
// from other people's clients, so every field is type-checked before it is
// copied: a malformed event must show as little as it can, never break the list.

// Read once: the list maps thousands of events per call, and these are
// compared for each of them.
const { CANCELLED, ENCRYPTING, NOT_SENT, QUEUED, SENDING, SENT } = EventStatus
const ENCRYPTED_TYPE = EventType.RoomMessageEncrypted
const MESSAGE_TYPE = EventType.RoomMessage
const MEMBER_TYPE = EventType.RoomMember
const REACTION_TYPE = EventType.Reaction

/** Older than this, an event that still has not decrypted is given up on. */
export const DECRYPT_PATIENCE_MS = 30_000

export { GAME_START_MSGTYPE }

export interface ReactionDto {
  key: string
  count: number
  mine: boolean
}

/** The `file` object of an encrypted attachment, everything needed to decrypt it. */
export interface EncryptedFileDto {
  url: string
  v?: string
  key: Record<string, unknown>
  iv: string
  hashes: Record<string, string>
}

export interface AttachmentDto {
  url: string
  thumbUrl: string
  name: string
  caption?: string
  mimetype?: string
  size?: number
  width?: number
  height?: number
  isImage: boolean
  encrypted?: EncryptedFileDto
}

export interface ReplyPreviewDto {
  id: string
  senderName: string
  body: string
}

export interface ThreadSummaryDto {
  count: number
  latestTs: number
}

interface Shown {
  id: string
  sender: string
  senderName: string
  ts: number
  avatarUrl?: string
}

export interface ChatMessageDto extends Shown {
  body: string
  formattedBody?: string
  isMe: boolean
  mentionsMe: boolean
  attachment?: AttachmentDto
  reactions: ReactionDto[]
  edited: boolean
  encrypted: boolean
  replyTo?: ReplyPreviewDto
  threadSummary?: ThreadSummaryDto
  status?: 'sending' | 'failed'
  game?: GameStart
}

export interface EncryptedPlaceholderDto extends Shown {
  isMe: boolean
  encrypted: true
  locked: boolean
  lockedPermanent: boolean
  body: string
}

export interface JoinLineDto extends Omit<Shown, 'avatarUrl'> {
  body: string
  isMe: false
  system: true
}

export type MessageDto = ChatMessageDto | EncryptedPlaceholderDto | JoinLineDto

/** What mapping an event needs from its room; built once per listing. */
export interface TimelineContext {
  myUserId: string
  now: number
  /** The member's own display name in the room, when they set one. */
  displayName(userId: string): string | undefined
  avatarUrl(userId: string): string | undefined
  findEvent(eventId: string): MatrixEvent | undefined
  /** Events relating to `eventId` with this relation and event type. */
  relations(eventId: string, relType: string, eventType: string): MatrixEvent[]
  thread(eventId: string): ThreadSummaryDto | undefined
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined)
const num = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined

/** An event removed, or about to be removed by our own pending deletion. */
export function isGone(event: MatrixEvent): boolean {
  return event.isRedacted() || event.localRedactionEvent() !== null
}

/** Still ciphertext: not decrypted yet, or decryption failed. */
export function isStillEncrypted(event: MatrixEvent): boolean {
  return event.getType() === ENCRYPTED_TYPE || event.isDecryptionFailure()
}

/**
 * The relation of an event as its sender wrote it. Encryption lifts
 * `m.relates_to` out into the wire content, so that is read first.
 */
export function relatesTo(event: MatrixEvent): Content | null {
  return (
    asRecord(event.getWireContent()['m.relates_to']) ??
    asRecord(asRecord(event.getOriginalContent())?.['m.relates_to'])
  )
}

export function isJoinLine(event: MatrixEvent): boolean {
  return (
    event.getType() === MEMBER_TYPE &&
    event.getContent().membership === 'join' &&
    event.getPrevContent().membership !== 'join' &&
    !isGone(event)
  )
}

/** A message the list shows: clear or encrypted, not an edit, not a verification step. */
export function isListedMessage(event: MatrixEvent): boolean {
  if (isGone(event) || event.status === CANCELLED) return false
  const msgtype = text(event.getOriginalContent().msgtype)
  if (msgtype?.startsWith('m.key.verification')) return false
  if (isStillEncrypted(event)) return true
  return event.getType() === MESSAGE_TYPE && relatesTo(event)?.rel_type !== 'm.replace'
}

/**
 * The latest edit of a message. Only the original sender may edit it, and an
 * edit we cannot read yet does not count, so a forged or undecryptable
 * replacement never changes what is shown.
 */
export function latestReplacement(event: MatrixEvent, ctx: TimelineContext): MatrixEvent | null {
  const id = event.getId()
  if (!id) return null
  let latest: MatrixEvent | null = null
  for (const edit of ctx.relations(id, 'm.replace', MESSAGE_TYPE)) {
    if (edit.getSender() !== event.getSender() || isGone(edit) || isStillEncrypted(edit)) continue
    if (edit.status === CANCELLED) continue
    if (!latest || edit.getTs() >= latest.getTs()) latest = edit
  }
  return latest
}

function shownContent(event: MatrixEvent, replacement: MatrixEvent | null): Content {
  if (!replacement) return asRecord(event.getOriginalContent()) ?? {}
  const whole = asRecord(replacement.getOriginalContent()) ?? {}
  return asRecord(whole['m.new_content']) ?? whole
}

function nameOf(userId: string, ctx: TimelineContext): string {
  return ctx.displayName(userId) ?? userId
}

export function reactionsOf(eventId: string, ctx: TimelineContext): ReactionDto[] {
  const byKey = new Map<string, ReactionDto>()
  for (const reaction of ctx.relations(eventId, 'm.annotation', REACTION_TYPE)) {
    if (isGone(reaction)) continue
    // A reaction that failed to leave is not on the server; showing it counted would lie.
    if (reaction.status === NOT_SENT || reaction.status === CANCELLED) continue
    const key = text(relatesTo(reaction)?.key)
    if (!key) continue
    const entry = byKey.get(key) ?? { key, count: 0, mine: false }
    entry.count++
    entry.mine ||= reaction.getSender() === ctx.myUserId
    byKey.set(key, entry)
  }
  // Array sort is stable: equal counts keep the order of first appearance.
  return [...byKey.values()].sort((a, b) => b.count - a.count)
}

const IMAGE: string = MsgType.Image
const ATTACHMENT_TYPES = new Set<string>([
  MsgType.Image,
  MsgType.File,
  MsgType.Video,
  MsgType.Audio,
])

function encryptedFile(value: unknown): EncryptedFileDto | undefined {
  const file = asRecord(value)
  if (!file || typeof file.url !== 'string') return undefined
  // A deep copy: the record must not share objects with the client's event.
  return JSON.parse(JSON.stringify(file)) as EncryptedFileDto
}

export function attachmentOf(content: Content): AttachmentDto | undefined {
  const msgtype = text(content.msgtype)
  if (!msgtype || !ATTACHMENT_TYPES.has(msgtype)) return undefined
  const file = encryptedFile(content.file)
  const plain = text(content.url)
  if (!file && plain === undefined) return undefined
  const isImage = msgtype === IMAGE
  const url = mediaHttpUrl(file ? file.url : plain)
  const thumbUrl = file || !isImage ? url : mediaHttpUrl(plain, 800, 600)
  const filename = text(content.filename) || undefined
  const body = text(content.body)
  const info = asRecord(content.info) ?? {}
  const attachment: AttachmentDto = {
    url,
    thumbUrl,
    // Shown and saved under: a sender's name must not carry folders or control characters.
    name: safeFileName(filename ?? body ?? ''),
    isImage,
  }
  if (filename && body !== undefined && body !== filename) attachment.caption = body
  const mimetype = text(info.mimetype)
  if (mimetype !== undefined) attachment.mimetype = mimetype
  const size = num(info.size)
  if (size !== undefined) attachment.size = size
  const width = num(info.w)
  if (width !== undefined) attachment.width = width
  const height = num(info.h)
  if (height !== undefined) attachment.height = height
  if (file) attachment.encrypted = file
  return attachment
}

const ATTACHMENT_LABELS: Record<string, string> = {
  [MsgType.Image]: '📷 Photo',
  [MsgType.Video]: '🎬 Video',
  [MsgType.Audio]: '🎵 Audio',
  [MsgType.File]: '📎 File',
}

export function replyPreviewOf(
  event: MatrixEvent,
  ctx: TimelineContext,
): ReplyPreviewDto | undefined {
  const relation = relatesTo(event)
  if (!relation) return undefined
  if (relation.rel_type === 'm.thread' && relation.is_falling_back === true) return undefined
  const id = text(asRecord(relation['m.in_reply_to'])?.event_id)
  if (!id) return undefined
  const target = ctx.findEvent(id)
  let senderName = target ? nameOf(target.getSender() ?? '', ctx) : ''
  if (senderName.startsWith('@')) senderName = senderName.slice(1).split(':')[0]!
  let body = ''
  if (target && isStillEncrypted(target)) body = '🔒 encrypted message'
  else if (target) {
    const content = shownContent(target, latestReplacement(target, ctx))
    const msgtype = text(content.msgtype) ?? ''
    body = ATTACHMENT_LABELS[msgtype] ?? text(content.body) ?? ''
  }
  return { id, senderName: senderName || 'message', body }
}

function gameOf(event: MatrixEvent, id: string): GameStart | undefined {
  // The original content counts: an edit must not change who the game is against.
  return parseGameStart(id, event.getSender() ?? '', event.getOriginalContent()) ?? undefined
}

/** A local echo that has not reached the server (on its way, or failed). */
export function isUnsent(event: MatrixEvent | null | undefined): event is MatrixEvent {
  return !!event?.status && event.status !== SENT && event.status !== CANCELLED
}

function statusOf(event: MatrixEvent, replacement: MatrixEvent | null): ChatMessageDto['status'] {
  // An edit still on its way (or stuck) belongs to the message it changes: the
  // user sees it there and retries or discards it there.
  const unsent = isUnsent(event) ? event : isUnsent(replacement) ? replacement : null
  switch (unsent?.status) {
    case ENCRYPTING:
    case QUEUED:
    case SENDING:
      return 'sending'
    case NOT_SENT:
      return 'failed'
    default:
      return undefined
  }
}

function eventId(event: MatrixEvent): string {
  return event.getId() ?? String(event.getTs())
}

function placeholderOf(event: MatrixEvent, ctx: TimelineContext): EncryptedPlaceholderDto {
  const sender = event.getSender() ?? ''
  const failed = event.isDecryptionFailure()
  const locked = failed || ctx.now - event.getTs() > DECRYPT_PATIENCE_MS
  const reason = failed ? (event.decryptionFailureReason ?? '') : ''
  const dto: EncryptedPlaceholderDto = {
    id: eventId(event),
    sender,
    senderName: nameOf(sender, ctx),
    ts: event.getTs(),
    isMe: sender === ctx.myUserId,
    encrypted: true,
    locked,
    lockedPermanent: locked && (reason.includes('WORKING_BACKUP') || reason.includes('NOT_JOINED')),
    body: locked ? lockedText(reason) : 'Decrypting…',
  }
  const avatarUrl = ctx.avatarUrl(sender)
  if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
  return dto
}

export function lockedText(reason: string): string {
  if (reason.includes('NOT_JOINED')) return '🔒 Sent before you joined — not available'
  if (reason.includes('WORKING_BACKUP'))
    return '🔒 Sent before your recovery key was reset — can’t be recovered'
  if (reason.includes('HISTORICAL') || reason.includes('BACKUP'))
    return '🔒 Sent before you set up this device — restore your recovery code (Settings → Security) to try to recover it'
  return '🔒 This message can’t be decrypted on this device'
}

function joinLineOf(event: MatrixEvent, ctx: TimelineContext): JoinLineDto {
  const userId = event.getStateKey() || event.getSender() || ''
  const name = ctx.displayName(userId) ?? (text(event.getContent().displayname) || userId)
  return {
    id: eventId(event),
    sender: userId,
    senderName: name,
    body: `${name} joined the room`,
    ts: event.getTs(),
    isMe: false,
    system: true,
  }
}

function chatMessageOf(event: MatrixEvent, ctx: TimelineContext): ChatMessageDto {
  const sender = event.getSender() ?? ''
  const id = eventId(event)
  const replacement = latestReplacement(event, ctx)
  const content = shownContent(event, replacement)
  const mentions = asRecord(content['m.mentions'])?.user_ids
  const dto: ChatMessageDto = {
    id,
    sender,
    senderName: nameOf(sender, ctx),
    body: text(content.body) ?? '',
    ts: event.getTs(),
    isMe: sender === ctx.myUserId,
    mentionsMe: Array.isArray(mentions) && mentions.includes(ctx.myUserId),
    reactions: reactionsOf(id, ctx),
    edited: replacement !== null,
    encrypted: event.isEncrypted(),
  }
  if (content.format === HTML_FORMAT && typeof content.formatted_body === 'string')
    dto.formattedBody = content.formatted_body
  const avatarUrl = ctx.avatarUrl(sender)
  if (avatarUrl !== undefined) dto.avatarUrl = avatarUrl
  const attachment = attachmentOf(content)
  if (attachment) dto.attachment = attachment
  const replyTo = replyPreviewOf(event, ctx)
  if (replyTo) dto.replyTo = replyTo
  const thread = ctx.thread(id)
  if (thread) dto.threadSummary = thread
  const status = statusOf(event, replacement)
  if (status) dto.status = status
  const game = gameOf(event, id)
  if (game) dto.game = game
  return dto
}

/** The record for one event, or null when the list does not show it. */
export function toMessageDto(event: MatrixEvent, ctx: TimelineContext): MessageDto | null {
  if (isJoinLine(event)) return joinLineOf(event, ctx)
  if (!isListedMessage(event)) return null
  return isStillEncrypted(event) ? placeholderOf(event, ctx) : chatMessageOf(event, ctx)
}
