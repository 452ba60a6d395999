import { inShell } from './shell'

function systemName(agent: string): string {
  const a = agent.toLowerCase()
  if (a.includes('windows')) return 'Windows'
  if (a.includes('android')) return 'Android'
  if (/iphone|ipad|ipod/.test(a)) return 'iOS'
  if (a.includes('mac')) return 'macOS'
  if (a.includes('linux') || a.includes('x11')) return 'Linux'
  return 'Unknown'
}

function browserName(agent: string): string {
  // Edge and Opera carry "Chrome/" too, and Chrome carries "Safari/": test the
  // specific names first.
  if (agent.includes('Edg/')) return 'Edge'
  if (agent.includes('OPR/') || agent.includes('Opera')) return 'Opera'
  if (agent.includes('Chrome/')) return 'Chrome'
  if (agent.includes('Firefox/')) return 'Firefox'
  if (agent.includes('Safari/')) return 'Safari'
  return 'Browser'
}

/** The name a new device gets at sign-in, as seen in the device list. */
export function deviceDisplayName(
  agent: string = typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? ''),
  desktop: boolean = inShell(),
): string {
  const system = systemName(agent)
  return desktop ? `Velmo Chat ${system}` : `Velmo Chat Web · ${browserName(agent)} on ${system}`
}
