// The code a signed-in account needs first: the signed-in layer, which brings
// the Matrix client, and the main screen. Both load apart, so the sign-in
// screen stays small.
import { whenPainted } from './afterPaint'
import { inShell } from './shell'

export const loadAuthedLayer = () => import('@/security/AuthedLayer.vue')
export const loadHomeView = () => import('@/views/shell/HomeView.vue')

/**
 * Loads both while the sign-in screen is filled in, so a first sign-in goes
 * straight to starting the client. Only in the desktop app, which reads them
 * from its own files: an engine keeps a failed module load for the page's
 * life, and on the hosted site a flaky network on the sign-in screen would
 * leave the main screen unable to load after signing in.
 */
export function prefetchSignedInScreens(): void {
  if (!inShell()) return
  whenPainted(() => {
    loadAuthedLayer().catch(() => undefined)
    loadHomeView().catch(() => undefined)
  })
}
