export {
  logoutSession,
  refreshAccessToken,
  type RefreshedTokens,
  registerAccount,
  signInWithPassword,
} from './auth'
export { logoutDevice, startChat, stopChat } from './lifecycle'
export { prepareEncryption } from './cryptoWarmup'
