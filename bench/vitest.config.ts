import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'

// Benchmarks run as long single tests that print their figures; they are not
// part of the test suite.
export default defineConfig({
  resolve: { alias: { '@': fileURLToPath(new URL('../frontend', import.meta.url)) } },
  test: {
    include: ['bench/**/*.bench.test.ts'],
    environment: 'node',
    setupFiles: ['tests/support/integration-setup.ts'],
    testTimeout: 1_800_000,
    hookTimeout: 1_800_000,
    silent: 'passed-only',
    // One at a time: two benchmarks sharing two cores would measure each other.
    fileParallelism: false,
    // Stopping the client between runs aborts its open long poll inside the
    // SDK; that abort is expected and says nothing about the figures.
    onUnhandledError: (error) => error.name !== 'AbortError',
  },
})
