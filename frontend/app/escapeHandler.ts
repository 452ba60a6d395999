import { shallowRef } from 'vue'

/**
 * Filled by the signed-in layer while it is mounted: returns true when it
 * handled an Escape press (closing a thread, a panel, a reply...).
 */
export const escapeHandler = shallowRef<(() => boolean) | null>(null)
