// Stand-ins for the sync store's thread in tests, which run where there are
// no workers: the thread's side of the store runs here instead, across a
// message channel, so what passes between them is copied as between threads.
import { IndexedDBStoreWorker } from 'matrix-js-sdk/lib/indexeddb-worker'

class InProcessWorker extends EventTarget {
  onmessage: ((event: MessageEvent) => void) | null = null
  terminated = false
  /** The commands the page sent, in order. */
  readonly commands: string[] = []
  private readonly port: MessagePort

  constructor() {
    super()
    const { port1, port2 } = new MessageChannel()
    const remote = new IndexedDBStoreWorker(port2.postMessage.bind(port2) as Worker['postMessage'])
    port2.onmessage = (event) => remote.onMessage(event)
    port1.onmessage = (event) => this.onmessage?.(event)
    this.port = port1
  }

  postMessage(message: { command: string }): void {
    this.commands.push(message.command)
    if (!this.terminated) this.port.postMessage(message)
  }

  terminate(): void {
    this.terminated = true
    this.port.close()
  }
}

/** A working store thread. */
export const inProcessWorker = () => new InProcessWorker() as InProcessWorker & Worker

/** A thread whose script cannot load: it answers nothing and reports an error. */
export function failingWorker(): Worker {
  const worker = Object.assign(new EventTarget(), {
    onmessage: null,
    postMessage: () => undefined,
    terminate: () => undefined,
  })
  setTimeout(() =>
    worker.dispatchEvent(
      Object.assign(new Event('error'), { message: 'could not load the script' }),
    ),
  )
  return worker as unknown as Worker
}
