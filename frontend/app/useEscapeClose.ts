import { onScopeDispose, watch } from 'vue'
import { useUiStore } from './uiStore'

/**
 * Puts a dialog or menu on the overlay stack while it is open, so Escape closes
 * the most recently opened one. With only a close callback, it stays registered
 * for the component's whole life.
 */
export function useEscapeClose(
  isOpenOrClose: (() => boolean) | (() => void),
  close?: () => void,
): void {
  const ui = useUiStore()
  if (!close) {
    const unregister = ui.registerOverlay(isOpenOrClose as () => void)
    onScopeDispose(unregister)
    return
  }
  let unregister: (() => void) | null = null
  const stop = watch(
    () => Boolean((isOpenOrClose as () => boolean)()),
    (open) => {
      if (open && !unregister) unregister = ui.registerOverlay(close)
      if (!open && unregister) {
        unregister()
        unregister = null
      }
    },
    { immediate: true },
  )
  onScopeDispose(() => {
    stop()
    unregister?.()
  })
}
