/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

interface ImportMetaEnv {
  readonly VITE_WORKSPACE_DOMAIN?: string
  readonly VITE_SITE_URL?: string
  readonly VITE_PRODUCT_SITE_URL?: string
  readonly VITE_ANALYTICS_SCRIPT_URL?: string
  readonly VITE_ANALYTICS_SITE_ID?: string
  readonly VITE_PERMALINK_BASE?: string
}
