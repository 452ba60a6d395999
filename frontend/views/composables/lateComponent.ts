// Parts of a screen that load apart from it, so the screen paints without
// waiting for their code. A failed load (the hosted build replaced meanwhile,
// a dropped connection) is tried again a few times, then says so in place.
import { defineAsyncComponent, defineComponent, h, type Component } from 'vue'
import { whenPainted } from '@/app/afterPaint'

const RETRIES = 3
const RETRY_AFTER_MS = 400

const NotLoaded = defineComponent({
  name: 'NotLoaded',
  setup: () => () =>
    h(
      'p',
      { role: 'alert', style: 'margin: 1rem; color: var(--color-ink-muted)' },
      'This part of Velmo Chat didn’t load. Reload the window to try again.',
    ),
})

export function lateComponent<T extends Component>(load: () => Promise<{ default: T }>): T {
  return defineAsyncComponent({
    loader: load,
    errorComponent: NotLoaded,
    onError(_error, retry, fail, attempts) {
      if (attempts <= RETRIES) setTimeout(retry, RETRY_AFTER_MS * attempts)
      else fail()
    },
  }) as T
}

/**
 * Fetches parts once the next frame has painted, so that the first time one
 * is needed its code is already there. A failure is left to the part's own
 * load, which retries.
 */
export function loadWhenPainted(loads: ReadonlyArray<() => Promise<unknown>>): void {
  whenPainted(() => {
    for (const load of loads) load().catch(() => undefined)
  })
}
