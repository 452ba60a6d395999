import { readStoredText } from '@/app/safeStorage'

// Switches for calls kept on this device, for testing and for networks that
// need them.

export function e2eeAllowed(): boolean {
  return readStoredText('velmo_e2ee') !== '0'
}

export function relayForced(): boolean {
  if (readStoredText('velmo_force_relay') === '1') return true
  try {
    return new URLSearchParams(window.location.search).has('relay')
  } catch {
    return false
  }
}
