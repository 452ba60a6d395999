// How a build setting is read, with no reference to the bundler's environment:
// the app reads its settings through here, and so do the build's own plugins
// (the hosted site's content security policy), so both agree on what a blank
// or missing value means.

export const DEFAULTS = {
  workspaceDomain: 'velmo.chat',
  siteUrl: 'https://app.velmo.chat',
  productSiteUrl: 'https://velmo.chat',
  analyticsScriptUrl: 'https://stats.velmo.chat/script.js',
  analyticsSiteId: '6f1c2a4e-8b3d-4c7a-9e52-1d0b7a3f9c21',
  permalinkBase: 'https://matrix.to',
} as const

export function setting(value: string | undefined, fallback: string): string {
  const v = value?.trim()
  return v ? v.replace(/\/+$/, '') : fallback
}
