import { onBeforeUnmount, onMounted, type Ref } from 'vue'

/**
 * Closes a popover when the pointer goes down anywhere outside `root`. The
 * toggle button belongs inside `root`, or its own click would reopen it.
 */
export function useOutsideClick(
  root: Ref<HTMLElement | null>,
  isOpen: () => boolean,
  close: () => void,
): void {
  function onPointerDown(event: Event): void {
    if (!isOpen()) return
    const target = event.target as Node | null
    if (root.value && target && !root.value.contains(target)) close()
  }
  onMounted(() => document.addEventListener('pointerdown', onPointerDown, true))
  onBeforeUnmount(() => document.removeEventListener('pointerdown', onPointerDown, true))
}
