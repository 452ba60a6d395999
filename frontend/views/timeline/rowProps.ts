import type { MentionLookup } from './plainText'

/** How the list wants a message row drawn: the same for the row and its guard. */
export interface RowLook {
  showHeader: boolean
  inThread: boolean
  highlighted: boolean
  canPin: boolean
  mentions: MentionLookup
  linkify: boolean
  previews: boolean
  showFullIds: boolean
  editing: boolean
}
