// What the message-list tests share: a second person acting through the
// app's own client service in a browser context of their own (so encrypted
// rooms work as between two real clients), a loopback page server for link
// previews, and bulk history sent through the HTTP API.
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import type { Page } from 'playwright-core'
import { api } from './matrix'
import type { RegisteredUser } from './synapse'

interface Handle {
  chat: {
    activeRoomId: string | null
    messages: { id: string; body: string; isMe: boolean }[]
    selectRoom(id: string): void
    send(text: string): Promise<void>
    setReplyTo(m: unknown): void
    editMessage(id: string, text: string): Promise<void>
    deleteMessage(id: string): Promise<void>
    toggleReaction(id: string, key: string): Promise<void>
    sendTyping(typing: boolean): Promise<void>
    sendFile(file: File, caption?: string): Promise<void>
  }
}
type HandleWindow = Window & { __velmo: Handle }

/** The other person, signed in on their own page with the debug handle. */
export class Peer {
  constructor(readonly page: Page) {}

  /** Opens the room on the peer's side and waits until its messages are listed. */
  async open(roomId: string): Promise<void> {
    await this.page.evaluate(async (id) => {
      const { chat } = (window as unknown as HandleWindow).__velmo
      for (let i = 0; i < 300 && !chat.activeRoomId; i++) {
        chat.selectRoom(id)
        if (chat.activeRoomId === id) break
        await new Promise((r) => setTimeout(r, 100))
      }
      if (chat.activeRoomId !== id) chat.selectRoom(id)
    }, roomId)
  }

  /** Sends as the peer and gives the event id once the server has it. */
  async send(roomId: string, text: string, replyTo?: string): Promise<string> {
    await this.open(roomId)
    return this.page.evaluate(
      async ([text, replyTo]) => {
        const { chat } = (window as unknown as HandleWindow).__velmo
        if (replyTo) {
          const target = chat.messages.find((m) => m.id === replyTo)
          if (!target) throw new Error(`no message ${replyTo} to reply to`)
          chat.setReplyTo(target)
        }
        await chat.send(text)
        for (let i = 0; i < 300; i++) {
          const mine = [...chat.messages]
            .reverse()
            .find((m) => m.isMe && m.body === text.trim() && m.id.startsWith('$'))
          if (mine) return mine.id
          await new Promise((r) => setTimeout(r, 100))
        }
        throw new Error(`"${text.slice(0, 40)}" was not sent`)
      },
      [text, replyTo ?? ''] as const,
    )
  }

  async act(
    roomId: string,
    action: 'edit' | 'delete' | 'react',
    eventId: string,
    arg = '',
  ): Promise<void> {
    await this.open(roomId)
    await this.page.evaluate(
      async ([action, eventId, arg]) => {
        const { chat } = (window as unknown as HandleWindow).__velmo
        if (action === 'edit') await chat.editMessage(eventId, arg)
        else if (action === 'delete') await chat.deleteMessage(eventId)
        else await chat.toggleReaction(eventId, arg)
      },
      [action, eventId, arg] as const,
    )
  }

  async typing(roomId: string, typing: boolean): Promise<void> {
    await this.open(roomId)
    await this.page.evaluate(async (on) => {
      await (window as unknown as HandleWindow).__velmo.chat.sendTyping(on)
    }, typing)
  }

  /** Sends a file made in the page, as choosing it in the file picker would. */
  async sendFile(
    roomId: string,
    name: string,
    type: string,
    bytes: Uint8Array,
    caption?: string,
  ): Promise<void> {
    await this.open(roomId)
    await this.page.evaluate(
      async ([name, type, data, caption]) => {
        const { chat } = (window as unknown as HandleWindow).__velmo
        await chat.sendFile(new File([new Uint8Array(data)], name, { type }), caption || undefined)
      },
      [name, type, Array.from(bytes), caption ?? ''] as const,
    )
  }
}

export interface PageMeta {
  title?: string
  description?: string
  siteName?: string
}

/** A loopback web server whose pages carry the given preview tags. */
export class PageServer {
  private readonly pages = new Map<string, PageMeta>()
  private server: Server | null = null
  readonly hits: string[] = []
  origin = ''

  async start(): Promise<void> {
    const server = createServer((req, res) => {
      this.hits.push(req.url ?? '')
      const meta = this.pages.get(req.url ?? '') ?? {}
      const tags = Object.entries({
        'og:title': meta.title,
        'og:description': meta.description,
        'og:site_name': meta.siteName,
      })
        .filter(([, v]) => v !== undefined)
        .map(([k, v]) => `<meta property="${k}" content="${escapeAttribute(v!)}">`)
        .join('')
      res
        .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
        .end(`<!doctype html><html><head>${tags}</head><body></body></html>`)
    })
    this.server = server
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
    this.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  }

  /** Publishes a page and gives its address. */
  page(path: string, meta: PageMeta): string {
    this.pages.set(path, meta)
    return `${this.origin}${path}`
  }

  async stop(): Promise<void> {
    const server = this.server
    if (server) await new Promise((r) => server.close(r))
  }
}

function escapeAttribute(value: string): string {
  return value
    .replace(/&/g, '&amp;')
    .replace(/"/g, '&quot;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
}

/** Sends `count` numbered plain messages, several at a time, oldest first in order of numbers. */
export async function seedHistory(
  user: RegisteredUser,
  roomId: string,
  count: number,
  text = (i: number) => `History message ${i}`,
): Promise<void> {
  const room = encodeURIComponent(roomId)
  // One after another keeps the numbers in timeline order.
  for (let i = 1; i <= count; i++) {
    await api(user, 'PUT', `/rooms/${room}/send/m.room.message/seed-${Date.now()}-${i}`, {
      msgtype: 'm.text',
      body: text(i),
    })
  }
}
