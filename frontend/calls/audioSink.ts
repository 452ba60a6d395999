// Where the call's remote audio plays: hidden elements in one page element,
// started again while the browser refuses to play them yet.
import { later } from './engineState'

const PLAY_RETRY_MS = 400
const PLAY_RETRIES = 6
export const AUDIO_SINK_ID = 'call-audio-sink'

export function audioSink(): HTMLElement {
  let sink = document.getElementById(AUDIO_SINK_ID)
  if (!sink) {
    sink = document.createElement('div')
    sink.id = AUDIO_SINK_ID
    sink.style.display = 'none'
    document.body.appendChild(sink)
  }
  return sink
}

export function playWithRetry(el: HTMLMediaElement, left = PLAY_RETRIES): void {
  el.play().catch(() => {
    if (left > 0 && el.isConnected) later(PLAY_RETRY_MS, () => playWithRetry(el, left - 1))
  })
}
