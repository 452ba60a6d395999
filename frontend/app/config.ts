// Build settings. Each can be overridden at build time through the matching
// VITE_* variable, so a self-hosting organisation can point the product at its
// own domain without touching code.
const env = import.meta.env

function setting(value: string | undefined, fallback: string): string {
  const v = value?.trim()
  return v ? v.replace(/\/+$/, '') : fallback
}

export const PRODUCT_NAME = 'Velmo Chat'
export const PRODUCT_VERSION = '0.9.0'

/** Hosted workspaces live at https://<shortname>.<WORKSPACE_DOMAIN>. */
export const WORKSPACE_DOMAIN = setting(env.VITE_WORKSPACE_DOMAIN, 'velmo.chat')
/** The hosted web site (release manifest, canonical links). */
export const SITE_URL = setting(env.VITE_SITE_URL, 'https://app.velmo.chat')
/** The product's marketing site (footer links). */
export const PRODUCT_SITE_URL = setting(env.VITE_PRODUCT_SITE_URL, 'https://velmo.chat')
/** Self-hosted analytics, loaded only on the hosted sign-in screen. */
export const ANALYTICS_SCRIPT_URL = setting(
  env.VITE_ANALYTICS_SCRIPT_URL,
  'https://stats.velmo.chat/script.js',
)
export const ANALYTICS_SITE_ID = setting(
  env.VITE_ANALYTICS_SITE_ID,
  '6f1c2a4e-8b3d-4c7a-9e52-1d0b7a3f9c21',
)
/** Public permalink service whose links the app handles itself. */
export const PERMALINK_BASE = setting(env.VITE_PERMALINK_BASE, 'https://matrix.to')
