/**
 * Fetches and compiles the encryption engine while the sign-in screen is
 * filled in. A first start needs it before its first sync, and compiling
 * 8 MB of WebAssembly takes the desktop engine most of a second. The client
 * later asks for the same module, loaded once; a failure here is only a
 * missed head start.
 */
export function prepareEncryption(): void {
  // Loaded apart, as the client loads it: the page's own start needs none of it.
  import('@matrix-org/matrix-sdk-crypto-wasm')
    .then((engine) => engine.initAsync())
    .catch(() => undefined)
}
