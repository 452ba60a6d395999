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
 * script again when the screen is left.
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
    script.remove()
    delete window.umami
  }
}
