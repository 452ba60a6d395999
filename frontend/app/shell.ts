import { PERMALINK_BASE } from './config'

/**
 * The bridge the desktop shell injects before any page script runs. Its
 * presence is how the front end knows it runs inside the desktop app.
 */
export interface ShellBridge {
  readonly version: string
  invoke(op: string, args?: Record<string, unknown>): Promise<unknown>
}

declare global {
  interface Window {
    __velmoShell?: ShellBridge
  }
}

export function shellBridge(): ShellBridge | null {
  return typeof window !== 'undefined' && window.__velmoShell ? window.__velmoShell : null
}

export function inShell(): boolean {
  return shellBridge() !== null
}

/** Asks the shell for one of its services; rejects when there is no shell. */
export function shellInvoke(op: string, args?: Record<string, unknown>): Promise<unknown> {
  const bridge = shellBridge()
  if (!bridge) return Promise.reject(new Error('Not running in the desktop app'))
  try {
    return Promise.resolve(bridge.invoke(op, args))
  } catch (err) {
    return Promise.reject(err)
  }
}

/**
 * Debian's WebKitGTK is built without WebRTC, so a call could never connect
 * there. Call screens read this instead of offering a button that fails.
 */
export function canPlaceCalls(): boolean {
  return typeof window !== 'undefined' && typeof window.RTCPeerConnection === 'function'
}

function openInNewWindow(address: string): void {
  window.open(address, '_blank', 'noopener,noreferrer')
}

/** Opens an address outside the app: the system browser in the shell, a new tab on the web. */
export async function openExternal(address: string): Promise<void> {
  if (!/^(https?|mailto):/i.test(address)) return
  if (inShell()) {
    try {
      await shellInvoke('link.open', { url: address })
      return
    } catch {
      // Fall through: a new window is better than a link that does nothing.
    }
  }
  openInNewWindow(address)
}

function isPermalink(href: string): boolean {
  return href.toLowerCase().startsWith(`${PERMALINK_BASE.toLowerCase()}/`)
}

/**
 * Inside the shell, web links would otherwise navigate the app's only window
 * away from the product. Runs in the capturing phase so it sees clicks before
 * the page's own handlers; returns the function that removes it.
 */
export function installLinkHandler(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    const target = event.target as Element | null
    const link = target?.closest?.('a')
    if (!link) return
    // Links in the composer must stay editable, not open.
    if (link.closest('[contenteditable="true"]')) return
    const href = link.getAttribute('href') ?? ''
    if (!/^https?:\/\//i.test(href) || isPermalink(href)) return
    event.preventDefault()
    void openExternal(href)
  }
  doc.addEventListener('click', onClick, true)
  return () => doc.removeEventListener('click', onClick, true)
}
