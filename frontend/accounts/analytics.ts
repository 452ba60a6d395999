import { ANALYTICS_SCRIPT_URL, ANALYTICS_SITE_ID } from '@/app/config'
import { inShell } from '@/app/shell'

const ELEMENT_ID = 'umami-analytics'

declare global {
  interface Window {
    umami?: { track: (...args: unknown[]) => unknown }
  }
}

/**
 * Counts one view of the hosted sign-in screen. Nothing is sent from the
 * desktop app or from signed-in screens; the returned function removes the
 * script again when the screen is left, and keeps one still loading from ever
 * running.
 */
export function startSignInAnalytics(doc: Document = document): () => void {
  const protocol = doc.location?.protocol ?? ''
  if ((protocol !== 'http:' && protocol !== 'https:') || inShell()) return () => {}
  if (doc.getElementById(ELEMENT_ID)) return () => {}
  const script = doc.createElement('script')
  script.id = ELEMENT_ID
  script.defer = true
  script.src = ANALYTICS_SCRIPT_URL
  script.setAttribute('data-website-id', ANALYTICS_SITE_ID)
  script.setAttribute('data-auto-track', 'false')
  script.setAttribute('data-auto-pageview', 'false')
  script.addEventListener('load', () => {
    try {
      window.umami?.track()
    } catch {
      // Analytics must never get in the way of signing in.
    }
  })
  doc.head.appendChild(script)
  return () => {
    // Taking the element out of the page does not stop a script that is still
    // loading: it would run when it arrives, beside a signed-in session.
    // Browsers run a script only in the document it was prepared in, so the
    // element moves to an empty document of its own instead.
    doc.implementation.createHTMLDocument('').adoptNode(script)
    delete window.umami
  }
}
