import { onScopeDispose, type Ref } from 'vue'

/**
 * Calls `close` on a pointer press outside `root` while `isOpen()`. Listens in
 * the capture phase so a click that opens something else still closes this.
 */
export function useOutsideClick(
  root: Ref<HTMLElement | null>,
  isOpen: () => boolean,
  close: () => void,
  doc: Document = document,
): void {
  const onDown = (event: Event) => {
    if (!isOpen()) return
    const target = event.target as Node | null
    if (root.value && target && root.value.contains(target)) return
    close()
  }
  doc.addEventListener('pointerdown', onDown, true)
  onScopeDispose(() => doc.removeEventListener('pointerdown', onDown, true))
}
