// Runs in the shell's page after the load event (test-hook build): fetches
// and compiles the E2EE module the way the front end does, so the report's
// main-thread gap covers the shell serving its largest asset. The bench
// replaces __WASM_PATH__.
const wasmPath = '__WASM_PATH__'
const out = { wasm: wasmPath || null }
if (wasmPath) {
  const started = performance.now()
  const module = await WebAssembly.compileStreaming(fetch(wasmPath))
  out.wasmCompiled = module instanceof WebAssembly.Module
  out.wasmMs = Math.round(performance.now() - started)
}
// Let the page settle before memory is sampled.
await new Promise((resolve) => setTimeout(resolve, 500))
return out
