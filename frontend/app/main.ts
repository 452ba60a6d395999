import '@fontsource-variable/inter'
import './styles/main.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { installConsoleFilter } from './consoleFilter'
import { applyStoredSkin } from './looks'
import { useUiStore } from './uiStore'
import { useAuthStore } from '@/accounts/authStore'
import { readSavedListsEarly } from '@/client/core'
import { createAppRouter } from './router'
import { inShell, installLinkHandler } from './shell'
import { installDebugHandle } from './debugHandle'

// Where the benchmarks tell the app's code loading from its own start.
performance.mark('velmo:app-start')
installConsoleFilter()

try {
  applyStoredSkin(localStorage)
} catch {
  // No local storage (blocked by the browser): the page keeps its defaults.
}

const app = createApp(App)
const pinia = createPinia()
app.use(pinia)

useUiStore()
const auth = useAuthStore()
auth.restore()
// The sidebar first paints the lists the account's last session saved: they
// are read while the screens' code loads, not after.
if (auth.session) readSavedListsEarly(auth.session.userId)
// Opening the sealed tokens is asynchronous; the router does not need them,
// and whatever uses a token waits for tokensReady.
void auth.unlockTokens()

const router = createAppRouter(() => auth.isAuthenticated)
app.use(router)
app.mount('#app')

if (inShell()) installLinkHandler()

void installDebugHandle()
