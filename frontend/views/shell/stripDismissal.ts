// The recovery strip's dismissal lasts for this browser session only, and
// belongs to the account that made it. Session storage may be switched off;
// then only the dismissal is lost.
const KEY = 'velmo.secStripDismissed'

function session(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage
  } catch {
    return null
  }
}

export function stripDismissed(): boolean {
  try {
    return session()?.getItem(KEY) === '1'
  } catch {
    return false
  }
}

export function dismissStrip(): void {
  try {
    session()?.setItem(KEY, '1')
  } catch {
    // Storage refused: the strip stays away until the page reloads.
  }
}

export function forgetStripDismissal(): void {
  try {
    session()?.removeItem(KEY)
  } catch {
    // Nothing stored that could be removed.
  }
}
