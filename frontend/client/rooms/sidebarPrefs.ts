import { type SidebarPrefs, getClient } from '../core'

export const SIDEBAR_PREFS_TYPE = 'io.velmo.sidebar'
export const SIDEBAR_DEFAULT_ORDER = ['fav', 'convo', 'dm'] as const

export type { SidebarPrefs }

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : []
}

/**
 * Any stored value (absent, written by an older version, or damaged by another
 * client) becomes a usable record: lists of text, with every section in order.
 */
export function normalizeSidebarPrefs(content: unknown): SidebarPrefs {
  const c = content && typeof content === 'object' ? (content as Record<string, unknown>) : {}
  const order = textList(c.order)
  for (const key of SIDEBAR_DEFAULT_ORDER) if (!order.includes(key)) order.push(key)
  return { order, hidden: textList(c.hidden), folded: textList(c.folded) }
}

export function getSidebarPrefs(): SidebarPrefs {
  const event = getClient()?.getAccountData(SIDEBAR_PREFS_TYPE as never)
  return normalizeSidebarPrefs(event?.getContent())
}

export async function setSidebarPrefs(prefs: SidebarPrefs): Promise<void> {
  const client = getClient()
  if (!client) return
  const content = { v: 1, order: prefs.order, hidden: prefs.hidden, folded: prefs.folded }
  // A custom account-data type the SDK's typed map does not list.
  await (client.setAccountData as (type: string, content: object) => Promise<unknown>)(
    SIDEBAR_PREFS_TYPE,
    content,
  )
}
