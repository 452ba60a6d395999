import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { CHROME_START, chromeAfterScroll, type ChromeScroll } from './chromeCollapse'

export interface UseCollapsingChromeReturn {
  /** The scrolling list. */
  list: Ref<HTMLElement | null>
  /** The header that slides away; its height is the list's top inset. */
  chrome: Ref<HTMLElement | null>
  height: Ref<number>
  state: Ref<ChromeScroll>
  onScroll: () => void
  /** Brings the header back, e.g. when the list's content changes wholesale. */
  reveal: () => void
}

/** A header above a list that gives way while the user scrolls down through it. */
export function useCollapsingChrome(): UseCollapsingChromeReturn {
  const list = ref<HTMLElement | null>(null)
  const chrome = ref<HTMLElement | null>(null)
  const height = ref(0)
  const state = ref<ChromeScroll>(CHROME_START)
  let observer: ResizeObserver | null = null

  function onScroll(): void {
    if (list.value) state.value = chromeAfterScroll(state.value, list.value.scrollTop)
  }
  function reveal(): void {
    state.value = { ...CHROME_START, offset: list.value?.scrollTop ?? 0 }
  }

  onMounted(() => {
    const el = chrome.value
    if (!el) return
    height.value = el.offsetHeight
    // The header grows and shrinks with its content (chips, scopes, a tab switch).
    if (typeof ResizeObserver === 'undefined') return
    observer = new ResizeObserver(() => (height.value = el.offsetHeight))
    observer.observe(el)
  })
  onBeforeUnmount(() => observer?.disconnect())

  return { list, chrome, height, state, onScroll, reveal }
}
