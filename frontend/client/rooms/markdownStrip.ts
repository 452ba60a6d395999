// The one-line preview under a room's name in the sidebar. Senders write
// Markdown, and raw asterisks, fences and quoted replies make a poor preview,
// so the text is reduced to what a reader would see.

const CODE_FENCE = /```(?:[\w+-]*\n)?([\s\S]*?)```/g
const INLINE_CODE = /`([^`\n]+)`/g
// Bodies can be tens of kilobytes from anyone; no bracket may appear inside
// the text or the address, so each attempt stops at the next bracket and a
// hostile run of "[" or "](" stays linear.
const IMAGE = /!\[([^[\]\n]*)\]\([^()[\]\s]*\)/g
const LINK = /\[([^[\]\n]*)\]\([^()[\]\s]*\)/g
// A full user id with a dotted server: "@alice:example.org" reads as "@alice".
const USER_ID = /@([A-Za-z0-9._=/+-]+):[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+(?::\d+)?/g
const PAIRED_MARKS = /(\*\*|__|~~)([\s\S]+?)\1/g
const SINGLE_STAR = /\*([^*\n]+)\*/g
const LINE_MARK = /^ {0,3}(?:#{1,6}[ \t]+|> |[-*+][ \t]+|\d+\. )/gm

export function stripMarkdown(text: string): string {
  return text
    .replace(CODE_FENCE, '$1')
    .replace(INLINE_CODE, '$1')
    .replace(IMAGE, '$1')
    .replace(LINK, '$1')
    .replace(USER_ID, '@$1')
    .replace(PAIRED_MARKS, '$2')
    .replace(SINGLE_STAR, '$1')
    .replace(LINE_MARK, '')
    .replace(/\s+/g, ' ')
    .trim()
}

/**
 * Replies from other clients carry the quoted original as a "> " prefix; the
 * preview should show the reply itself, not what it answers.
 */
export function removeLeadingQuote(body: string): string {
  if (!body.startsWith('> ')) return body
  const blank = /\n[ \t]*\n/.exec(body)
  if (blank) return body.slice(blank.index + blank[0].length)
  const lines = body.split('\n')
  let first = 0
  // A bare ">" is an empty quoted line inside the same quote.
  while (first < lines.length && (lines[first]!.startsWith('> ') || lines[first] === '>')) first++
  return lines.slice(first).join('\n')
}

/** What the preview needs to know about one timeline event. */
export interface PreviewEvent {
  type: string
  redacted: boolean
  decryptionFailed: boolean
  content: Record<string, unknown>
  sender: string
  /** The sender's member display name, when the room knows one. */
  senderName?: string
}

export interface PreviewContext {
  myUserId: string
  isDirect: boolean
}

const MSGTYPE_LABELS: Record<string, string> = {
  'm.image': '📷 Photo',
  'm.video': '🎬 Video',
  'm.audio': '🎵 Audio',
  'm.file': '📎 File',
}

function messageText(event: PreviewEvent): string {
  if (event.decryptionFailed) return '🔒 Encrypted message'
  const msgtype = event.content.msgtype
  if (typeof msgtype === 'string' && Object.hasOwn(MSGTYPE_LABELS, msgtype)) {
    return MSGTYPE_LABELS[msgtype]!
  }
  const body = typeof event.content.body === 'string' ? event.content.body : ''
  return stripMarkdown(removeLeadingQuote(body))
}

/** "Alice Smith" reads as "Alice", "@bob:example.org" as "bob". */
export function shortSenderName(event: PreviewEvent): string {
  const name = event.senderName || event.sender
  return name.replace(/^@/, '').split(/[\s:]/, 1)[0] ?? ''
}

/**
 * The sidebar line for a room: the newest readable message, prefixed with who
 * sent it. Events come newest first, so a long timeline is walked only as far
 * as the first message that qualifies.
 */
export function lastMessageLine(
  newestFirst: Iterable<PreviewEvent>,
  ctx: PreviewContext,
): string | undefined {
  for (const event of newestFirst) {
    if (event.type !== 'm.room.message' || event.redacted) continue
    const text = messageText(event)
    if (!text) continue
    if (event.sender === ctx.myUserId) return `You: ${text}`
    if (ctx.isDirect) return text
    const short = shortSenderName(event)
    return short ? `${short}: ${text}` : text
  }
  return undefined
}
