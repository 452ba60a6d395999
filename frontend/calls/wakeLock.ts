// Keeps the screen on during a call, taking the lock again when the window
// comes back into view (browsers drop it when the page is hidden).
import { engine } from './engineState'
import { useCallStore } from './store'

async function takeWakeLock(): Promise<void> {
  const wl = (
    navigator as Navigator & {
      wakeLock?: { request(kind: 'screen'): Promise<{ release(): Promise<void> }> }
    }
  ).wakeLock
  if (!wl || engine.wakeLock) return
  try {
    engine.wakeLock = await wl.request('screen')
  } catch {
    engine.wakeLock = null
  }
}

export function startWakeLock(): void {
  void takeWakeLock()
  const onVisible = () => {
    if (document.visibilityState === 'visible' && useCallStore().active && !engine.wakeLock)
      void takeWakeLock()
  }
  document.addEventListener('visibilitychange', onVisible)
  engine.cleanups.push(() => document.removeEventListener('visibilitychange', onVisible))
}
