// The only accepted way to skip a test: the reason is recorded with the test,
// so the test runner lists it. A skip without one fails the run, since it is
// more often a set-up that broke than a test that chose not to run.
import type { TestContext } from 'vitest'

declare module 'vitest' {
  interface TaskMeta {
    skipReason?: string
  }
}

export function skipBecause(ctx: TestContext, reason: string): never {
  ctx.task.meta.skipReason = reason
  return ctx.skip(reason)
}
