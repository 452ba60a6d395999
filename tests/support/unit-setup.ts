// Every unit test starts with an empty IndexedDB and local storage, as a fresh
// profile would.
import 'fake-indexeddb/auto'
import { beforeEach } from 'vitest'

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
})
