export { logoutSession, registerAccount, signInWithPassword } from './auth'
export { startChat, stopChat } from './lifecycle'
