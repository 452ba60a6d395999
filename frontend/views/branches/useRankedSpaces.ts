import { computed, ref } from 'vue'
import type { SpaceDto } from '@/client/core'
import { useChatStore } from '@/client/chat'
import { isLively, rankSpaces, VISIBLE_BRANCHES } from './rank'

export interface RankedSpace {
  space: SpaceDto
  name: string
  pendingInvite: boolean
  mentions: number
  unread: boolean
  selected: boolean
  lively: boolean
}

/** The user's branches in rank order, cut to the first few until expanded. */
export function useRankedSpaces() {
  const chat = useChatStore()
  const expanded = ref(false)

  const ranked = computed<RankedSpace[]>(() =>
    rankSpaces(
      chat.spaces.map((space) => {
        const badge = chat.spaceBadge(space.id)
        const entry = {
          space,
          name: space.name,
          pendingInvite: space.pendingInvite,
          mentions: badge.mentions,
          unread: badge.unread,
          selected: chat.activeSpaceId === space.id,
        }
        return { ...entry, lively: isLively(entry, entry.selected) }
      }),
    ),
  )
  const shown = computed(() =>
    expanded.value ? ranked.value : ranked.value.slice(0, VISIBLE_BRANCHES),
  )
  const canExpand = computed(() => ranked.value.length > VISIBLE_BRANCHES)
  const toggleLabel = computed(() =>
    expanded.value ? 'Show less' : `Show all ${ranked.value.length} branches`,
  )

  const toggleExpanded = () => (expanded.value = !expanded.value)

  return { ranked, shown, canExpand, toggleLabel, toggleExpanded }
}

export type RankedSpaces = ReturnType<typeof useRankedSpaces>
