import { WORKSPACE_DOMAIN } from './config'

const SHORTNAME = /^[A-Za-z0-9-]+$/

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

/**
 * Turns what the user typed into a homeserver base URL: a bare shortname is a
 * hosted workspace, anything else is taken as a server address.
 */
export function resolveHomeserverUrl(input: string, domain = WORKSPACE_DOMAIN): string {
  const text = input.trim()
  if (SHORTNAME.test(text) && text.toLowerCase() !== 'localhost') {
    return `https://${text.toLowerCase()}.${domain}`
  }
  const withScheme = /^https?:\/\//i.test(text) ? text : `https://${text}`
  return withScheme.replace(/\/+$/, '')
}

/**
 * The reverse of the workspace rule, for pre-filling the workspace field from a
 * link: a hosted workspace address shows as its shortname, anything else as is.
 */
export function workspaceFieldValue(value: string, domain = WORKSPACE_DOMAIN): string {
  const pattern = new RegExp(`^(?:https?://)?([a-z0-9-]+)\\.${escapeRegExp(domain)}/?$`, 'i')
  const match = pattern.exec(value)
  return match?.[1] ? match[1].toLowerCase() : value
}
