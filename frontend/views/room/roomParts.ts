// The message list and the composer bring the editor, the sanitiser and the
// link finder: most of the main screen's code. A start paints the
// conversation list without waiting for them; the pane fetches them once the
// client has prepared, and a conversation opened sooner loads them on demand.
// Defined once for the page, so a pane mounted again finds them resolved.
import { lateComponent, loadWhenPainted } from '../composables/lateComponent'

const loadMessageList = () => import('../timeline/MessageList.vue')
const loadComposer = () => import('../composer/Composer.vue')

export const MessageList = lateComponent(loadMessageList)
export const Composer = lateComponent(loadComposer)

/** Fetches both once the next frame has painted. */
export function prefetchRoomParts(): void {
  loadWhenPainted([loadMessageList, loadComposer])
}
