// Serves the production build the way the hosted site does, for the whole
// browser run. The build itself is made by the test script beforehand; a
// missing or outdated build, or a port some other server already holds, ends
// the run here with the reason rather than testing something else.
import { APP_URL } from '../support/browser'
import {
  assertBuildCurrent,
  assertPortFree,
  startPreview,
  type RunningPreview,
} from '../support/previewServer'

const INDEX = 'dist/web/index.html'
let server: RunningPreview | null = null

export async function setup(): Promise<void> {
  // The front end and its build settings.
  await assertBuildCurrent(INDEX, ['frontend', '.env', '.env.local'])
  // An address given from outside is tested as it is.
  if (process.env.VELMO_APP_URL) return
  const { hostname, port } = new URL(APP_URL)
  await assertPortFree(hostname, Number(port))
  server = await startPreview({
    command: 'npx',
    args: [
      'vite',
      'preview',
      '--config',
      'frontend/vite.config.ts',
      '--host',
      hostname,
      '--port',
      port,
      '--strictPort',
    ],
    url: APP_URL,
    index: INDEX,
  })
}

export async function teardown(): Promise<void> {
  server?.stop()
}
