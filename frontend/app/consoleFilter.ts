// Library lines that say nothing to someone reading the console: the crypto
// engine's own logging and the Matrix SDK's routine chatter.
const NOISE = new RegExp(
  [
    'matrix_sdk_crypto',
    'matrix_sdk_indexeddb',
    'matrix_sdk_common',
    '/rustc/',
    'crates/matrix-sdk',
    '\\.cargo/registry',
    'FetchHttpApi',
    'IndexeddbCryptoStore',
    'PersistentMyBackupDownloader',
    'resetCrossSigning',
    'bootstrapSecretStorage',
    'bootstrapCrossSigning',
    'Checking key backup',
    'Downloading Rust crypto library',
    'Initialising Rust crypto-sdk WASM artifact',
    'Opening Rust CryptoStore',
    'Completed rust crypto-sdk setup',
    'No key backup present',
    'cross.?signing identity',
    'Activated a backup',
    'MatrixRTCSessionManager',
    'Got room state event for unknown room',
  ].join('|'),
  'i',
)

export function isConsoleNoise(first: unknown): boolean {
  return typeof first === 'string' && NOISE.test(first)
}

export function installConsoleFilter(target: Console = console): void {
  for (const level of ['log', 'info', 'debug', 'warn', 'error'] as const) {
    const original = target[level].bind(target)
    target[level] = (...args: unknown[]) => {
      if (!isConsoleNoise(args[0])) original(...args)
    }
  }
}
