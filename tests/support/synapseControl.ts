// Lets a test take the real homeserver away and bring it back, or restart it
// with another setting. Only for test files that need the server itself to
// change; they restore the default on the way out.
import { execFileSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'

const script = fileURLToPath(new URL('../../scripts/synapse/synapse.sh', import.meta.url))

export function synapse(command: 'start' | 'stop', env: Record<string, string> = {}): void {
  execFileSync(script, [command], {
    env: { ...process.env, ...env },
    stdio: 'ignore',
    timeout: 120_000,
  })
}
