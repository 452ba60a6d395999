import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { cachePolicy } from './cachePolicyPlugin.ts'
import { contentPolicy } from './contentPolicyPlugin.ts'
import { fontPreload } from './fontPreloadPlugin.ts'

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url))

export default defineConfig({
  root: here('./app'),
  publicDir: here('./public'),
  envDir: here('..'),
  plugins: [vue(), fontPreload(), contentPolicy(), cachePolicy()],
  resolve: {
    alias: [
      { find: '@', replacement: here('.') },
      // The SDK's look-alike table, read per character: its one huge
      // expression was half of a large account's start in the desktop app.
      { find: /^unhomoglyph$/, replacement: here('./client/core/unhomoglyph.ts') },
      // The SDK's re-emitter, with one listener per event name rather than
      // closures for every event of every room. Only the SDK's own modules
      // name it this way.
      { find: /^(\.\.?\/)+ReEmitter\.js$/, replacement: here('./client/core/reEmitter.ts') },
    ],
  },
  build: {
    outDir: here('../dist/web'),
    emptyOutDir: true,
    target: 'es2022',
    // The crypto engine's wasm must stay a separate file: it is compiled while
    // streaming, which inlining as a data URL would defeat.
    assetsInlineLimit: (file) => (file.endsWith('.wasm') ? false : undefined),
    chunkSizeWarningLimit: 2500,
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173, strictPort: true },
  worker: {
    // The sync store's thread needs a few SDK modules, which import models
    // that import nearly all the SDK: without this it loads a 950 KB bundle
    // to run 30 KB of it.
    rolldownOptions: { treeshake: { moduleSideEffects: false } },
  },
  optimizeDeps: { exclude: ['@matrix-org/matrix-sdk-crypto-wasm'] },
})
