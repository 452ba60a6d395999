import { describe, expect, it } from 'vitest'
// @ts-expect-error: a plain script of the test runner, without type declarations
import { summarize } from '../vitest-summary.mjs'

const test = (fullName: string, status: string, extra: Record<string, unknown> = {}) => ({
  fullName,
  status,
  failureMessages: [],
  meta: {},
  ...extra,
})
const file = (name: string, tests: unknown[], extra: Record<string, unknown> = {}) => ({
  name: `/repo/${name}`,
  status: 'passed',
  message: '',
  assertionResults: tests,
  ...extra,
})

describe('the test run summary', () => {
  it('counts passed, failed and skipped tests, and names each failure and skip', () => {
    const s = summarize(
      {
        testResults: [
          file('a.test.ts', [
            test('a works', 'passed'),
            test('a breaks', 'failed', { failureMessages: ['expected 1\n  at line'] }),
            test('a waits', 'skipped', { meta: { skipReason: 'needs a display' } }),
          ]),
        ],
      },
      '/repo',
    )
    expect([s.passed, s.failed, s.skipped]).toEqual([1, 1, 1])
    expect(s.failures).toEqual(['a.test.ts > a breaks: expected 1'])
    expect(s.skips).toEqual(['a.test.ts > a waits (needs a display)'])
    expect(s.undeclared).toEqual([])
  })

  it.each([
    ['a skip without a reason', test('quiet', 'skipped')],
    ['a blank reason', test('quiet', 'skipped', { meta: { skipReason: '  ' } })],
    ['a todo', test('quiet', 'todo')],
    ['a test left pending', test('quiet', 'pending')],
  ])('treats %s as undeclared', (_, skipped) => {
    const s = summarize({ testResults: [file('b.test.ts', [skipped])] }, '/repo')
    expect(s.skipped).toBe(1)
    expect(s.undeclared).toEqual(['b.test.ts > quiet'])
  })

  it('names a file whose set-up failed, and its tests left skipped are undeclared', () => {
    const s = summarize(
      {
        testResults: [
          file('c.test.ts', [test('never ran', 'skipped')], {
            status: 'failed',
            message: 'beforeAll: server did not come up\nmore',
          }),
        ],
      },
      '/repo',
    )
    expect(s.failures).toEqual(['c.test.ts: beforeAll: server did not come up'])
    expect(s.undeclared).toEqual(['c.test.ts > never ran'])
  })
})
