// Switches for calls kept on this device, for testing and for networks that
// need them.

function readSetting(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function e2eeAllowed(): boolean {
  return readSetting('velmo_e2ee') !== '0'
}

export function relayForced(): boolean {
  if (readSetting('velmo_force_relay') === '1') return true
  try {
    return new URLSearchParams(window.location.search).has('relay')
  } catch {
    return false
  }
}
