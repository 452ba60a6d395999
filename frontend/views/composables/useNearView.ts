import { onScopeDispose, readonly, ref, type Ref } from 'vue'

/** The nearest ancestor that scrolls its content vertically; null for the page itself. */
function scrollParent(el: Element): Element | null {
  for (let node = el.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node)
    if (overflowY === 'auto' || overflowY === 'scroll') return node
  }
  return null
}

/**
 * Whether any of the tracked elements is within `margin` pixels of its
 * scrolling container's view: a long list draws its undrawn end only as the
 * reader comes near it. Where the DOM cannot tell (no IntersectionObserver),
 * every element counts as near, so everything is drawn as before.
 */
export function useNearView(margin = 800): {
  near: Readonly<Ref<boolean>>
  track: (key: string, el: unknown) => void
} {
  const near = ref(typeof IntersectionObserver === 'undefined')
  const tracked = new Map<string, Element>()
  const inView = new Set<Element>()
  let observer: IntersectionObserver | null = null

  function observerFor(el: Element): IntersectionObserver {
    observer ??= new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (entry.isIntersecting) inView.add(entry.target)
          else inView.delete(entry.target)
        }
        near.value = inView.size > 0
      },
      { root: scrollParent(el), rootMargin: `${margin}px 0px` },
    )
    return observer
  }

  /**
   * For a function ref that stays the same between renders (a new one each
   * render would stop and start watching every time); null when it unmounts.
   */
  function track(key: string, el: unknown): void {
    if (typeof IntersectionObserver === 'undefined') return
    const previous = tracked.get(key)
    const next = el instanceof Element ? el : null
    if (previous === next) return
    if (previous) {
      observer?.unobserve(previous)
      inView.delete(previous)
      tracked.delete(key)
      near.value = inView.size > 0
    }
    if (next) {
      tracked.set(key, next)
      observerFor(next).observe(next)
    }
  }

  onScopeDispose(() => observer?.disconnect())
  return { near: readonly(near), track }
}
