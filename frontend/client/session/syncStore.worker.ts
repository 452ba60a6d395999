// The sync store's own thread: reads and writes the saved sync in IndexedDB
// and keeps its running copy, answering the page's store over messages, so
// none of that work (nor the copy's memory churn) lands on the page's thread.
import { IndexedDBStoreWorker } from 'matrix-js-sdk/lib/indexeddb-worker'

// The project's type library is the page's; a worker's scope has these two.
interface WorkerScope {
  postMessage(message: unknown): void
  onmessage: ((event: MessageEvent) => void) | null
}
const scope = globalThis as unknown as WorkerScope
const store = new IndexedDBStoreWorker(scope.postMessage.bind(scope) as Worker['postMessage'])
scope.onmessage = store.onMessage
