// Build settings. Each can be overridden at build time through the matching
// VITE_* variable, so a self-hosting organisation can point the product at its
// own domain without touching code.
import { DEFAULTS, setting } from './buildSettings'

const env = import.meta.env

export const PRODUCT_NAME = 'Velmo Chat'
export const PRODUCT_VERSION = '0.9.0'

/** Hosted workspaces live at https://<shortname>.<WORKSPACE_DOMAIN>. */
export const WORKSPACE_DOMAIN = setting(env.VITE_WORKSPACE_DOMAIN, DEFAULTS.workspaceDomain)
/** The hosted web site (release manifest, canonical links). */
export const SITE_URL = setting(env.VITE_SITE_URL, DEFAULTS.siteUrl)
/** The product's marketing site (footer links). */
export const PRODUCT_SITE_URL = setting(env.VITE_PRODUCT_SITE_URL, DEFAULTS.productSiteUrl)
/**
 * Self-hosted analytics, loaded only on the hosted sign-in screen. The hosted
 * site's content security policy allows scripts from this URL's origin.
 */
export const ANALYTICS_SCRIPT_URL = setting(
  env.VITE_ANALYTICS_SCRIPT_URL,
  DEFAULTS.analyticsScriptUrl,
)
export const ANALYTICS_SITE_ID = setting(env.VITE_ANALYTICS_SITE_ID, DEFAULTS.analyticsSiteId)
/** Public permalink service whose links the app handles itself. */
export const PERMALINK_BASE = setting(env.VITE_PERMALINK_BASE, DEFAULTS.permalinkBase)
