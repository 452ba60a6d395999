// The sidebar's sections: their order, which are folded or hidden, kept in
// the account's data so every device shows the same.
import { ref } from 'vue'
import { normalizeSidebarPrefs, type SidebarPrefs, SidebarPrefsModel } from '../rooms'
import type { ChatClient } from './clientService'

export type SidebarClient = Pick<ChatClient, 'getSidebarPrefs' | 'setSidebarPrefs'>

export function useSidebar(client: SidebarClient) {
  const sidebarPrefs = ref<SidebarPrefs>(normalizeSidebarPrefs(undefined))
  const model = new SidebarPrefsModel({
    save: (prefs) => client.setSidebarPrefs(prefs),
    onChange: (prefs) => (sidebarPrefs.value = prefs),
  })

  function loadSidebarPrefs(): void {
    model.replace(client.getSidebarPrefs())
  }

  /** Another device's arrangement, or the echo of this one's. */
  function sidebarPrefsArrived(prefs: SidebarPrefs): void {
    model.fromServer(prefs)
  }

  function moveSection(key: string, delta: number): void {
    model.moveSection(key, delta)
  }

  function toggleSectionFolded(key: string): void {
    model.toggleSectionFolded(key)
  }

  function toggleSectionHidden(key: string): void {
    model.toggleSectionHidden(key)
  }

  function reset(): void {
    model.replace(normalizeSidebarPrefs(undefined))
  }

  return {
    sidebarPrefs,
    loadSidebarPrefs,
    sidebarPrefsArrived,
    moveSection,
    toggleSectionFolded,
    toggleSectionHidden,
    reset,
  }
}
