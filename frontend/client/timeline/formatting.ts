import { EventType, KnownMembership, type MatrixClient, type Room } from 'matrix-js-sdk'
import { PERMALINK_BASE } from '@/app/config'
import { getRemoteProfile, stateText } from '../rooms'
import { getClient, NOT_LONGER_ID, userIdsInText } from '../core'

// Turns what the user typed into Matrix message content: the typed text stays
// the `body`, and an HTML `formatted_body` is added only when the text has
// formatting, links, line breaks or mentions. Every pattern here runs over
// text the user (or a paste) controls, so each one is written to scan in
// linear time: a 100 KB paste must not freeze the composer.

export const HTML_FORMAT = 'org.matrix.custom.html'

export interface MessageContent {
  msgtype: 'm.text'
  body: string
  format?: typeof HTML_FORMAT
  formatted_body?: string
  'm.mentions'?: { user_ids: string[] }
}

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
}

/**
 * Finished HTML fragments are parked behind NUL-delimited tokens so that later
 * steps (escaping, emphasis, mentions) never touch them.
 */
class Placeholders {
  private readonly fragments: string[] = []

  park(fragment: string): string {
    this.fragments.push(fragment)
    return `\0${this.fragments.length - 1}\0`
  }

  /** Puts every fragment back, including tokens nested inside other fragments. */
  restore(text: string): string {
    const resolve = (s: string, depth: number): string =>
      s.replace(/\0(\d+)\0/g, (_, index: string) => {
        const fragment = this.fragments[Number(index)] ?? ''
        return depth > 8 ? fragment : resolve(fragment, depth + 1)
      })
    return resolve(text, 0)
  }
}

/**
 * A NUL typed (or pasted) by the user would look like a placeholder token and
 * could pull a finished anchor into an attribute; it never reaches the HTML.
 */
function neutralise(text: string): string {
  return text.replace(/\r\n?/g, '\n').replace(/\0/g, '\uFFFD')
}

// The fence's language word goes along as the code's class, the common way
// for receiving clients to colour it; the word is letters and digits only.
const codeBlock = (content: string, language = '') =>
  `<pre><code${language ? ` class="language-${language}"` : ''}>` +
  `${escapeHtml(content.replace(/\n+$/, ''))}</code></pre>`
const inlineCode = (content: string) => `<code>${escapeHtml(content)}</code>`

/** Inline emphasis on one line of already-escaped text. */
function emphasise(line: string): string {
  return line
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/__(.+?)__/g, '<u>$1</u>')
    .replace(/~~(.+?)~~/g, '<del>$1</del>')
    .replace(/\*([^\s*][^*]*)\*/g, '<em>$1</em>')
}

const QUOTE_LINE = /^&gt; ?/

/** The light Markdown of the composer as HTML. Never fails. */
export function markdownToHtml(input: string): string {
  const parked = new Placeholders()
  let text = neutralise(input)

  // Fenced blocks with an optional language word on the opening line.
  text = text.replace(
    /```[ \t]*([A-Za-z0-9_+-]*)\n([\s\S]*?)```/g,
    (_, language: string, content: string) => parked.park(codeBlock(content, language)),
  )
  // Fenced blocks whose content starts right after the backticks; a one-line
  // span is left for the one-line rules below.
  text = text.replace(/```([^\n`][\s\S]*?)```/g, (whole, content: string) =>
    content.includes('\n') ? parked.park(codeBlock(content)) : whole,
  )
  // A one-line fenced block alone on its line.
  text = text.replace(
    /(^|\n)```([^\n`]+)```(?=\n|$)/g,
    (_, before: string, content: string) =>
      before + parked.park(`<pre><code>${escapeHtml(content)}</code></pre>`),
  )
  text = text.replace(/```([^\n`]+)```/g, (_, content: string) => parked.park(inlineCode(content)))
  text = text.replace(/`([^`\n]+)`/g, (_, content: string) => parked.park(inlineCode(content)))

  // [label](target). A label stops at the next "[" too, so "[[[[…" scans in
  // linear time, and "[a [b](…)" links only "b".
  text = text.replace(
    /\[([^[\]\n]+)\]\(((?:https?:\/\/|mailto:)[^\s)]*)\)/g,
    (_, label: string, target: string) =>
      parked.park(`<a href="${escapeHtml(target)}">${emphasise(escapeHtml(label))}</a>`),
  )

  // Bare addresses; trailing punctuation belongs to the sentence, not the link.
  text = text.replace(/https?:\/\/[^\s<\0]+/g, (address: string) => {
    const trailing = /[.,;:!?)]+$/.exec(address)?.[0] ?? ''
    const url = address.slice(0, address.length - trailing.length)
    const escaped = escapeHtml(url)
    return parked.park(`<a href="${escaped}">${escaped}</a>`) + trailing
  })

  text = escapeHtml(text)

  const out: string[] = []
  let quote: string[] | null = null
  const closeQuote = () => {
    if (quote) out.push(`<blockquote>${quote.join('<br/>')}</blockquote>`)
    quote = null
  }
  for (const line of text.split('\n')) {
    if (QUOTE_LINE.test(line)) {
      quote ??= []
      quote.push(emphasise(line.replace(QUOTE_LINE, '')))
    } else {
      closeQuote()
      out.push(emphasise(line))
    }
  }
  closeQuote()

  const html = out
    .join('<br/>')
    .replace(/<\/blockquote><br\/>/g, '</blockquote>')
    .replace(/<br\/><blockquote>/g, '<blockquote>')
  return parked
    .restore(html)
    .replace(/<br\/><pre>/g, '<pre>')
    .replace(/<\/pre><br\/>/g, '</pre>')
}

export function permalink(identifier: string): string {
  return `${PERMALINK_BASE}/#/${identifier}`
}

function pill(identifier: string, text: string): string {
  return `<a href="${escapeHtml(permalink(identifier))}">${text}</a>`
}

function userPill(userId: string, name: string): string {
  return pill(userId, `@${escapeHtml(name.replace(/^@/, ''))}`)
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

// Letters, digits and marks of every script count as word characters, so
// "@Zoë" is not taken for a mention of "Zo".
const WORD = String.raw`[\p{L}\p{N}\p{M}_]`

/** "@" or "#" + name, not inside a longer word or another mention. */
function mentionPattern(sigil: '@' | '#', escapedName: string): RegExp {
  return new RegExp(
    `(?<![\\p{L}\\p{N}\\p{M}_@#])${sigil}${escapeRegExp(escapedName)}(?!${WORD})`,
    'gu',
  )
}

/** What the content builder needs to know about the room and the account. */
export interface MentionContext {
  myUserId: string | null
  /** Joined members with their display names (the user id when they have none). */
  joinedMembers: { userId: string; displayName: string }[]
  /** A member's own display name in the room, when they set one. */
  memberDisplayName(userId: string): string | undefined
  isJoined(userId: string): boolean
  /** Display name from the profile cache, for people outside the room. */
  profileName(userId: string): Promise<string | undefined>
  /** Every known room with an explicit name, with the identifier its permalink uses. */
  namedRooms: { name: string; linkId: string }[]
}

/** The content for `text` in the room the context describes. */
export async function buildContentWith(text: string, ctx: MentionContext): Promise<MessageContent> {
  const content: MessageContent = { msgtype: 'm.text', body: text }
  let html = markdownToHtml(text)
  let formatted = html !== escapeHtml(neutralise(text))
  const parked = new Placeholders()
  const mentioned: string[] = []
  const mention = (userId: string) => {
    if (!mentioned.includes(userId)) mentioned.push(userId)
  }

  html = html.replace(/<a[\s\S]*?<\/a>/gi, (anchor) => parked.park(anchor))

  const ids = [...new Set(text.match(userIdsInText()) ?? [])].filter((id) => id !== ctx.myUserId)
  for (const id of ids) {
    const escaped = escapeHtml(id)
    if (!html.includes(escaped)) continue
    const name =
      ctx.memberDisplayName(id) ?? (await ctx.profileName(id).catch(() => undefined)) ?? id
    const token = parked.park(userPill(id, name))
    // A shorter id must not eat the start of a longer one.
    html = html.replace(new RegExp(`${escapeRegExp(escaped)}${NOT_LONGER_ID}`, 'g'), token)
    formatted = true
    if (ctx.isJoined(id)) mention(id)
  }

  // Longest names first, so "@Ann Lee" is never taken as "@Ann" followed by " Lee".
  const members = ctx.joinedMembers
    .filter((m) => m.userId !== ctx.myUserId)
    .sort((a, b) => b.displayName.length - a.displayName.length)
  for (const member of members) {
    const escaped = escapeHtml(member.displayName)
    if (!escaped || !html.includes(`@${escaped}`)) continue
    let replaced = false
    html = html.replace(mentionPattern('@', escaped), () => {
      replaced = true
      return parked.park(userPill(member.userId, member.displayName))
    })
    if (replaced) {
      mention(member.userId)
      formatted = true
    }
  }

  const rooms = [...ctx.namedRooms].sort((a, b) => b.name.length - a.name.length)
  for (const room of rooms) {
    const escaped = escapeHtml(room.name)
    if (!escaped || !html.includes(`#${escaped}`)) continue
    html = html.replace(mentionPattern('#', escaped), () => {
      formatted = true
      return parked.park(pill(room.linkId, `#${escaped}`))
    })
  }

  if (formatted) {
    content.format = HTML_FORMAT
    content.formatted_body = parked.restore(html)
  }
  if (mentioned.length > 0) content['m.mentions'] = { user_ids: mentioned }
  return content
}

function explicitDisplayName(room: Room, userId: string): string | undefined {
  const name = room.getMember(userId)?.rawDisplayName
  return name && name !== userId ? name : undefined
}

function mentionContext(client: MatrixClient, room: Room | null): MentionContext {
  const joined = room?.getJoinedMembers() ?? []
  return {
    myUserId: client.getUserId(),
    joinedMembers: joined.map((m) => ({
      userId: m.userId,
      displayName: m.rawDisplayName || m.userId,
    })),
    memberDisplayName: (userId) => (room ? explicitDisplayName(room, userId) : undefined),
    isJoined: (userId) => room?.getMember(userId)?.membership === KnownMembership.Join,
    profileName: async (userId) => (await getRemoteProfile(userId))?.displayName,
    namedRooms: client
      .getRooms()
      .map((r) => ({
        name: stateText(r, EventType.RoomName, 'name'),
        linkId: r.getCanonicalAlias() || r.roomId,
      }))
      .filter((r) => r.name !== ''),
  }
}

/**
 * Message content for `text` typed in a room: plain body, HTML when needed,
 * user and room pills, and the mentioned users. Without a client only the
 * plain text is sent.
 */
export async function buildMessageContent(roomId: string, text: string): Promise<MessageContent> {
  const client = getClient()
  if (!client) return { msgtype: 'm.text', body: text }
  return buildContentWith(text, mentionContext(client, client.getRoom(roomId)))
}
