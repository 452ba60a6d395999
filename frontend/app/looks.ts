export type LookId = 'simple' | 'branchy' | 'branchy-light' | 'velmo-dark' | 'velmo-light'

export interface Look {
  readonly id: LookId
  readonly name: string
  readonly description: string
  readonly skin: string | null
  readonly theme: 'dark' | 'light'
  readonly stage: 'alpha' | 'beta'
  readonly swatches: readonly [string, string, string]
}

export const KNOWN_SKINS = ['crisplight', 'crispdark', 'branchy', 'simple'] as const
export const SKIN_KEY = 'velmo_skin'
export const THEME_KEY = 'velmo.theme'

export const LOOKS: readonly Look[] = [
  {
    id: 'simple',
    name: 'Life-tree Simple',
    description: 'Organized branches, conversations & DMs — the default 🐿️',
    skin: 'simple',
    theme: 'dark',
    stage: 'beta',
    swatches: ['#1a1611', '#2b2218', '#f59e0b'],
  },
  {
    id: 'branchy',
    name: 'Life-tree Dark',
    description: 'Warm wood + branches',
    skin: 'branchy',
    theme: 'dark',
    stage: 'beta',
    swatches: ['#1a1611', '#241d14', '#f59e0b'],
  },
  {
    id: 'branchy-light',
    name: 'Life-tree Light',
    description: 'Soft sage — light, never bright',
    skin: 'branchy',
    theme: 'light',
    stage: 'beta',
    swatches: ['#ebefe2', '#dee5d2', '#b06708'],
  },
  {
    id: 'velmo-dark',
    name: 'Velmo Dark',
    description: 'Warm graphite — classic look',
    skin: null,
    theme: 'dark',
    stage: 'alpha',
    swatches: ['#1b1a1f', '#242229', '#f59e0b'],
  },
  {
    id: 'velmo-light',
    name: 'Velmo Light',
    description: 'Warm off-white',
    skin: null,
    theme: 'light',
    stage: 'alpha',
    swatches: ['#f6f1e9', '#ffffff', '#d97e00'],
  },
]

export function currentSkin(doc: Document = document): string {
  return doc.documentElement.getAttribute('data-skin') ?? ''
}

export function currentLook(storeTheme: string, doc: Document = document): LookId {
  const skin = currentSkin(doc)
  if (skin === 'simple') return 'simple'
  if (skin === 'branchy') {
    return doc.documentElement.getAttribute('data-theme') === 'light' ? 'branchy-light' : 'branchy'
  }
  return storeTheme === 'light' ? 'velmo-light' : 'velmo-dark'
}

/**
 * Applies the stored skin at start-up. A skin only ever changes through a
 * reload, so this is the one place that sets the attribute.
 */
export function applyStoredSkin(storage: Storage, doc: Document = document): void {
  try {
    const stored = storage.getItem(SKIN_KEY)
    const skin = stored ?? 'branchy'
    if ((KNOWN_SKINS as readonly string[]).includes(skin)) {
      doc.documentElement.setAttribute('data-skin', skin)
    }
    // A first run starts dark.
    if (stored === null && storage.getItem(THEME_KEY) === null) storage.setItem(THEME_KEY, 'dark')
  } catch {
    // Without local storage the page keeps its defaults.
  }
}

export interface ChooseLookDeps {
  setTheme(theme: string): void
  callActive(): boolean
  confirm(message: string, confirmLabel: string): Promise<boolean>
  reload(): void
  storage: Storage
  doc?: Document
}

/** Switches looks; a different skin needs a reload, which would end a call. */
export async function chooseLook(look: Look, deps: ChooseLookDeps): Promise<void> {
  const doc = deps.doc ?? document
  if ((look.skin ?? '') === currentSkin(doc)) {
    deps.setTheme(look.theme)
    return
  }
  if (deps.callActive()) {
    const ok = await deps.confirm(
      'Switching to this look reloads the app, which will end your current call. Switch anyway?',
      'Switch & end call',
    )
    if (!ok) return
  }
  // "classic" is deliberately unknown to start-up, so no skin attribute is set.
  deps.storage.setItem(SKIN_KEY, look.skin ?? 'classic')
  deps.storage.setItem(THEME_KEY, look.theme)
  deps.reload()
}
