import type { Router } from 'vue-router'
import { escapeHandler } from './escapeHandler'
import { zoomStep } from './theme'
import type { useUiStore } from './uiStore'

type UiStore = ReturnType<typeof useUiStore>

/** Runs the Escape chain; true when something took the key. */
export function handleEscape(ui: UiStore, router: Router): boolean {
  if (ui.closeTopOverlay()) return true
  if (ui.commandOpen) return (ui.closeCommand(), true)
  if (ui.newMessageOpen) return (ui.closeNewMessage(), true)
  if (ui.browseOpen) return (ui.closeBrowse(), true)
  if (ui.securityOpen) {
    // A locked security dialog stays open, but the key is still spent on it.
    ui.closeSecurity()
    return true
  }
  if (escapeHandler.value?.()) return true
  if (router.currentRoute.value.name === 'settings') {
    void router.push({ name: 'home' })
    return true
  }
  return false
}

/** Installs Escape (capturing) and the zoom keys; returns their removal. */
export function installGlobalKeys(
  ui: UiStore,
  router: Router,
  target: Window = window,
): () => void {
  const onEscape = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return
    if (!handleEscape(ui, router)) return
    event.preventDefault()
    event.stopImmediatePropagation()
  }
  const onZoom = (event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return
    let next: number
    if (event.key === '=' || event.key === '+') next = zoomStep(ui.scale, 1)
    else if (event.key === '-' || event.key === '_') next = zoomStep(ui.scale, -1)
    else if (event.key === '0') next = 1
    else return
    event.preventDefault()
    ui.setScale(next)
  }
  target.addEventListener('keydown', onEscape, true)
  target.addEventListener('keydown', onZoom)
  return () => {
    target.removeEventListener('keydown', onEscape, true)
    target.removeEventListener('keydown', onZoom)
  }
}
