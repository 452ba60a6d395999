// The chat store: the signed-in account as the screens read it.
export { useChatStore, type ReplyTarget } from './store'
