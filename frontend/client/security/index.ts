export { syncStoreDatabaseName, wipeAccountStores } from './accountStores'
export {
  CRYPTO_OWNER_KEY,
  cryptoStoreKey,
  DEFAULT_CRYPTO_PREFIX,
  deleteCryptoDatabases,
  syncDatabaseName,
} from './cryptoStores'
export {
  EMPTY_SECURITY,
  getSecurityStatus,
  isAccountUnencrypted,
  prepareEncryption,
  recoverHistoryAndRefresh,
  restoreWithRecoveryKey,
  type SecurityStatus,
  setupSecureBackup,
} from './security'
