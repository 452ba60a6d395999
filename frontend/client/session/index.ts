export {
  logoutSession,
  refreshAccessToken,
  type RefreshedTokens,
  registerAccount,
  signInWithPassword,
} from './auth'
export { startChat, stopChat } from './lifecycle'
