// Prints the front end's hostile payloads as JSON, so the desktop app's
// window test feeds it the very markup the unit and browser tests use.
// The corpus is TypeScript: it is transpiled here with the project's own
// compiler rather than kept as a second copy that could drift.
import { readFileSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const repo = new URL('../../../', import.meta.url)
const ts = createRequire(repo)('typescript')
const source = readFileSync(new URL('frontend/views/timeline/hostile.ts', repo), 'utf8')
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
})
const dir = mkdtempSync(join(tmpdir(), 'velmo-hostile-'))
try {
  const file = join(dir, 'hostile.mjs')
  writeFileSync(file, outputText)
  const { HOSTILE_GROUPS } = await import(file)
  process.stdout.write(JSON.stringify(HOSTILE_GROUPS))
} finally {
  rmSync(dir, { recursive: true, force: true })
}
