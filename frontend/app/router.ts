import {
  createRouter,
  createWebHashHistory,
  createWebHistory,
  type RouteLocationNormalized,
  type RouteLocationRaw,
  type Router,
} from 'vue-router'
import LoginView from '@/accounts/LoginView.vue'
import { loadHomeView } from './signedInScreens'

export const PREFILL_KEYS = ['hs', 'server', 'homeserver', 'user', 'username'] as const

/**
 * The navigation guard's decision, kept apart from the router so it can be
 * checked as a table: `true` lets the navigation through.
 */
export function guardDecision(
  to: Pick<RouteLocationNormalized, 'name' | 'path' | 'query' | 'hash'>,
  signedIn: boolean,
): true | RouteLocationRaw {
  const toLogin = to.name === 'login'
  if (!signedIn && !toLogin) return { name: 'login', query: to.query }
  if (signedIn && toLogin && !('add' in to.query)) return { name: 'home' }
  const addingAccount = toLogin && 'add' in to.query
  if (signedIn && !addingAccount && PREFILL_KEYS.some((k) => k in to.query)) {
    // Pre-fill keys only mean something on the sign-in screen; drop them so a
    // shared link does not linger in the address bar.
    const query = { ...to.query }
    for (const k of PREFILL_KEYS) delete query[k]
    return { path: to.path, query, hash: to.hash }
  }
  return true
}

function isExtensionPage(): boolean {
  return /^(chrome|moz)-extension:$/.test(window.location.protocol)
}

export function createAppRouter(isSignedIn: () => boolean): Router {
  const router = createRouter({
    history: isExtensionPage() ? createWebHashHistory() : createWebHistory(),
    routes: [
      { path: '/login', name: 'login', component: LoginView },
      { path: '/', name: 'home', component: loadHomeView },
      {
        path: '/settings',
        name: 'settings',
        component: () => import('@/views/settings/SettingsView.vue'),
      },
      { path: '/:pathMatch(.*)*', redirect: '/' },
    ],
  })
  router.beforeEach((to) => guardDecision(to, isSignedIn()))
  return router
}
