// The desktop benches' sign-in page script (bench/shell/main-screen.js) with
// the account's password filled in.
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

/**
 * Writes the script into `dir` and returns its path. It holds the password,
 * so only we can read it; `dir` should be a private temporary folder.
 */
export function writeSignInScript(dir: string, password: string, name = 'sign-in.js'): string {
  const path = join(dir, name)
  const template = readFileSync('bench/shell/main-screen.js', 'utf8')
  writeFileSync(path, template.replace("'__PASSWORD__'", JSON.stringify(password)), { mode: 0o600 })
  return path
}
