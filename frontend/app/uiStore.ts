import { defineStore } from 'pinia'
import { computed, onScopeDispose, ref, shallowRef } from 'vue'
import { ALLOWED_KEY, isFileAllowedBy, loadAllowedCategories } from './fileCategories'
import { normaliseScale, resolvedTheme, SCALE_KEY } from './theme'
import { THEME_KEY } from './looks'
import { readStoredText as readText, writeStoredText } from './safeStorage'

export type MobilePane = 'list' | 'conversation'
export type DialogKind = 'confirm' | 'alert' | 'prompt'

export interface DialogOptions {
  title?: string
  confirmLabel?: string
  danger?: boolean
  placeholder?: string
  password?: boolean
}

export interface DialogRecord extends DialogOptions {
  kind: DialogKind
  message: string
  resolver: (value: unknown) => void
}

export interface GamesTarget {
  roomId: string
  startId: string
}

export interface CropResult {
  blob: Blob
  fileName: string
}

// Setters let a storage error reach their caller, as a refused write is worth
// knowing about; only the file-category bookkeeping swallows its errors. With
// no storage at all there is nothing to report: preferences last the session.
function write(key: string, value: string): void {
  const written = writeStoredText(key, value)
  if (!written.ok && written.reason !== 'unavailable') throw written.error
}

export const useUiStore = defineStore('ui', () => {
  // ---- stored preferences ----
  const theme = ref(readText(THEME_KEY) ?? 'system')
  const scale = ref(normaliseScale(readText(SCALE_KEY) ?? 1))
  const allowedFileCategories = ref<string[]>(loadAllowedCategories())
  const linkifyMessages = ref(readText('velmo.linkifyMessages') !== 'false')
  const showMessagePreviews = ref(readText('velmo.showMessagePreviews') !== 'false')
  const linkPreviews = ref(readText('velmo.linkPreviews') !== 'false')
  const chatFocus = ref(readText('velmo.chatFocus') === '1')
  const spacesRailOpen = ref(readText('velmo.spacesRailOpen') !== 'false')
  const showFullIds = ref(readText('velmo.showFullIds') !== 'false')

  function applyTheme(): void {
    if (typeof document === 'undefined') return
    document.documentElement.setAttribute('data-theme', resolvedTheme(theme.value))
  }
  function applyScale(): void {
    if (typeof document === 'undefined') return
    document.documentElement.style.setProperty('zoom', String(scale.value))
  }

  function setTheme(value: string): void {
    theme.value = value
    write(THEME_KEY, value)
    applyTheme()
  }
  function setScale(n: number): void {
    scale.value = normaliseScale(n)
    write(SCALE_KEY, String(scale.value))
    applyScale()
  }
  function setAllowedFileCategories(ids: string[]): void {
    allowedFileCategories.value = [...ids]
    write(ALLOWED_KEY, JSON.stringify(ids))
  }
  function isFileAllowed(file: { name: string }): boolean {
    return isFileAllowedBy(allowedFileCategories.value, file.name)
  }
  function flag(key: string, target: typeof linkifyMessages) {
    return (value: boolean) => {
      target.value = value
      write(key, value ? 'true' : 'false')
    }
  }
  const setLinkifyMessages = flag('velmo.linkifyMessages', linkifyMessages)
  const setShowMessagePreviews = flag('velmo.showMessagePreviews', showMessagePreviews)
  const setLinkPreviews = flag('velmo.linkPreviews', linkPreviews)
  const setShowFullIds = flag('velmo.showFullIds', showFullIds)
  const setSpacesRailOpen = flag('velmo.spacesRailOpen', spacesRailOpen)
  function setChatFocus(value: boolean): void {
    chatFocus.value = value
    write('velmo.chatFocus', value ? '1' : '0')
  }
  const toggleChatFocus = () => setChatFocus(!chatFocus.value)
  const toggleSpacesRail = () => setSpacesRailOpen(!spacesRailOpen.value)

  // A theme of "system" follows the system preference while the store lives;
  // a disposed store (tests, a torn-down app) stops listening.
  if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
    const query = window.matchMedia('(prefers-color-scheme: light)')
    const onSchemeChange = () => {
      if (theme.value === 'system') applyTheme()
    }
    query.addEventListener?.('change', onSchemeChange)
    onScopeDispose(() => query.removeEventListener?.('change', onSchemeChange))
  }
  applyTheme()
  applyScale()

  // ---- transient screen state ----
  const mobilePane = ref<MobilePane>('list')
  const mobileTab = ref('chats')
  const newMessageOpen = ref(false)
  const commandOpen = ref(false)
  const profileUserId = ref<string | null>(null)
  const browseOpen = ref(false)
  const joinSpaceId = ref<string | null>(null)
  const createKind = ref<string | null>(null)
  const spaceSettingsOpen = ref(false)
  const addAccountOpen = ref(false)
  const addAccountPrefill = ref<Record<string, string>>({})
  const securityOpen = ref(false)
  const securityLocked = ref(false)
  const gamesFocus = ref<GamesTarget | null>(null)
  const gamesWindowFromDock = ref(false)
  const gamesDock = ref<GamesTarget | null>(null)

  const showList = () => (mobilePane.value = 'list')
  const showConversation = () => (mobilePane.value = 'conversation')
  function setMobileTab(tab: string): void {
    mobileTab.value = tab
    mobilePane.value = 'list'
  }
  const openNewMessage = () => (newMessageOpen.value = true)
  const closeNewMessage = () => (newMessageOpen.value = false)
  const openCommand = () => (commandOpen.value = true)
  const closeCommand = () => (commandOpen.value = false)
  const openProfile = (userId: string) => (profileUserId.value = userId)
  const closeProfile = () => (profileUserId.value = null)
  const openBrowse = () => (browseOpen.value = true)
  const closeBrowse = () => (browseOpen.value = false)
  const openJoinSpace = (spaceId: string) => (joinSpaceId.value = spaceId)
  const closeJoinSpace = () => (joinSpaceId.value = null)
  const openCreate = (kind: string) => (createKind.value = kind)
  const closeCreate = () => (createKind.value = null)
  const openSpaceSettings = () => (spaceSettingsOpen.value = true)
  const closeSpaceSettings = () => (spaceSettingsOpen.value = false)
  function openAddAccount(prefill: Record<string, string> = {}): void {
    addAccountOpen.value = true
    addAccountPrefill.value = prefill
  }
  function closeAddAccount(): void {
    addAccountOpen.value = false
    addAccountPrefill.value = {}
  }
  const openSecurity = () => (securityOpen.value = true)
  function closeSecurity(): void {
    if (!securityLocked.value) securityOpen.value = false
  }
  const setSecurityLocked = (locked: boolean) => (securityLocked.value = locked)
  function openGames(roomId: string, startId: string): void {
    gamesWindowFromDock.value = gamesDock.value !== null
    gamesFocus.value = { roomId, startId }
    gamesDock.value = null
  }
  function closeGames(): void {
    gamesFocus.value = null
    gamesWindowFromDock.value = false
  }
  function openGamesDock(roomId: string, startId: string): void {
    gamesDock.value = { roomId, startId }
    gamesFocus.value = null
  }
  const closeGamesDock = () => (gamesDock.value = null)

  // ---- overlay stack: Escape closes the most recently opened overlay ----
  const overlays: { id: number; close: () => void }[] = []
  let nextOverlayId = 0
  function registerOverlay(close: () => void): () => void {
    const id = ++nextOverlayId
    overlays.push({ id, close })
    return () => {
      const i = overlays.findIndex((o) => o.id === id)
      if (i !== -1) overlays.splice(i, 1)
    }
  }
  function closeTopOverlay(): boolean {
    const top = overlays[overlays.length - 1]
    if (!top) return false
    top.close()
    return true
  }

  // ---- application dialog ----
  const dialog = shallowRef<DialogRecord | null>(null)
  function open(
    kind: DialogKind,
    message: string,
    options: DialogOptions,
    resolver: (v: unknown) => void,
  ) {
    // A dialog replaced before it was answered is settled as cancelled, so its
    // caller never waits forever.
    dialog.value?.resolver(undefined)
    dialog.value = { ...options, kind, message, resolver }
  }
  function showConfirm(message: string, options: DialogOptions = {}): Promise<boolean> {
    return new Promise((resolve) => open('confirm', message, options, (v) => resolve(v === true)))
  }
  function showAlert(message: string, options: DialogOptions = {}): Promise<void> {
    return new Promise((resolve) => open('alert', message, options, () => resolve()))
  }
  function showPrompt(message: string, options: DialogOptions = {}): Promise<string | null> {
    return new Promise((resolve) =>
      open('prompt', message, options, (v) => resolve(typeof v === 'string' ? v : null)),
    )
  }
  function resolveDialog(value: unknown): void {
    const current = dialog.value
    dialog.value = null
    current?.resolver(value)
  }

  // ---- avatar crop request ----
  const cropState = shallowRef<{ file: File; resolve: (r: CropResult | null) => void } | null>(null)
  function cropImage(file: File): Promise<CropResult | null> {
    cropState.value?.resolve(null)
    return new Promise((resolve) => (cropState.value = { file, resolve }))
  }
  function resolveCrop(result: CropResult | null): void {
    const current = cropState.value
    cropState.value = null
    current?.resolve(result)
  }

  return {
    theme: computed(() => theme.value),
    scale: computed(() => scale.value),
    allowedFileCategories: computed(() => allowedFileCategories.value),
    linkifyMessages: computed(() => linkifyMessages.value),
    showMessagePreviews: computed(() => showMessagePreviews.value),
    linkPreviews: computed(() => linkPreviews.value),
    chatFocus: computed(() => chatFocus.value),
    spacesRailOpen: computed(() => spacesRailOpen.value),
    showFullIds: computed(() => showFullIds.value),
    setTheme,
    setScale,
    setAllowedFileCategories,
    isFileAllowed,
    setLinkifyMessages,
    setShowMessagePreviews,
    setLinkPreviews,
    setChatFocus,
    toggleChatFocus,
    toggleSpacesRail,
    setShowFullIds,
    mobilePane,
    mobileTab,
    showList,
    showConversation,
    setMobileTab,
    newMessageOpen,
    openNewMessage,
    closeNewMessage,
    commandOpen,
    openCommand,
    closeCommand,
    profileUserId,
    openProfile,
    closeProfile,
    browseOpen,
    openBrowse,
    closeBrowse,
    joinSpaceId,
    openJoinSpace,
    closeJoinSpace,
    createKind,
    openCreate,
    closeCreate,
    spaceSettingsOpen,
    openSpaceSettings,
    closeSpaceSettings,
    addAccountOpen,
    addAccountPrefill,
    openAddAccount,
    closeAddAccount,
    securityOpen,
    securityLocked,
    openSecurity,
    closeSecurity,
    setSecurityLocked,
    gamesFocus,
    gamesWindowFromDock,
    gamesDock,
    openGames,
    closeGames,
    openGamesDock,
    closeGamesDock,
    registerOverlay,
    closeTopOverlay,
    dialog,
    showConfirm,
    showAlert,
    showPrompt,
    resolveDialog,
    cropState,
    cropImage,
    resolveCrop,
  }
})
