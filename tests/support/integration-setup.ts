// The client service runs here as it does in the page: IndexedDB for the sync
// and crypto stores, and web storage for its small bookkeeping keys.
import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { beforeEach } from 'vitest'

class MemoryStorage implements Storage {
  private map = new Map<string, string>()
  get length() {
    return this.map.size
  }
  clear() {
    this.map.clear()
  }
  getItem(key: string) {
    return this.map.get(key) ?? null
  }
  key(index: number) {
    return [...this.map.keys()][index] ?? null
  }
  removeItem(key: string) {
    this.map.delete(key)
  }
  setItem(key: string, value: string) {
    this.map.set(key, String(value))
  }
}

for (const name of ['localStorage', 'sessionStorage'] as const) {
  Object.defineProperty(globalThis, name, {
    value: new MemoryStorage(),
    configurable: true,
    writable: true,
  })
}

beforeEach(() => {
  // Each test starts with a profile of its own, as a fresh browser would.
  globalThis.indexedDB = new IDBFactory()
  localStorage.clear()
  sessionStorage.clear()
})

// The app drops the crypto engine's and SDK's routine log lines; so do the tests,
// or a failure drowns in them.
import { installConsoleFilter } from '@/app/consoleFilter'
installConsoleFilter()
