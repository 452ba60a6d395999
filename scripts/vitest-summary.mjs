#!/usr/bin/env node
// Reads a vitest JSON report and prints what the test runner script needs:
// "passed failed skipped" on the first line, then one line per failed test,
// per skipped test and per undeclared skip. A skipped test counts as declared
// only when the test itself gave a reason (see tests/support/skip.ts); any
// other skip, such as the tests of a file whose set-up failed, fails the run.
import { readFileSync } from 'node:fs'
import { relative } from 'node:path'

const SKIPPED = new Set(['skipped', 'pending', 'todo', 'disabled'])

export function summarize(report, root = process.cwd()) {
  const out = { passed: 0, failed: 0, skipped: 0, failures: [], skips: [], undeclared: [] }
  for (const file of report.testResults ?? []) {
    const name = relative(root, file.name)
    const results = file.assertionResults ?? []
    if (file.status === 'failed' && !results.some((t) => t.status === 'failed'))
      out.failures.push(`${name}: ${firstLine(file.message)}`)
    for (const test of results) {
      if (test.status === 'passed') out.passed++
      else if (test.status === 'failed') {
        out.failed++
        out.failures.push(`${name} > ${test.fullName}: ${firstLine(test.failureMessages?.[0])}`)
      } else if (SKIPPED.has(test.status)) {
        out.skipped++
        const reason = test.meta?.skipReason
        if (typeof reason === 'string' && reason.trim())
          out.skips.push(`${name} > ${test.fullName} (${reason.trim()})`)
        else out.undeclared.push(`${name} > ${test.fullName}`)
      }
    }
  }
  return out
}

const firstLine = (text) =>
  String(text ?? '')
    .split('\n')[0]
    .slice(0, 300)

if (import.meta.url === `file://${process.argv[1]}`) {
  const s = summarize(JSON.parse(readFileSync(process.argv[2], 'utf8')))
  console.log(`${s.passed} ${s.failed} ${s.skipped} ${s.undeclared.length}`)
  for (const line of s.failures) console.log(`failed  ${line}`)
  for (const line of s.skips) console.log(`skipped ${line}`)
  for (const line of s.undeclared) console.log(`undeclared skip ${line}`)
}
