import { computed, ref, watch } from 'vue'
import { loadAuthedMedia } from '@/client/media'
import type { EncryptedFileDto } from './types'

export interface MediaSource {
  url: string
  encrypted?: EncryptedFileDto
  mimetype?: string
}

export type MediaState = 'none' | 'loading' | 'ready' | 'failed'

/**
 * A local URL for homeserver media that follows its source. An element cannot
 * send the access token (nor decrypt), so the client service fetches the bytes
 * and the page shows them from a local URL; only the newest source's answer
 * is kept.
 */
export function useAuthedMedia(source: () => MediaSource | undefined) {
  const localUrl = ref('')
  const state = ref<MediaState>('none')
  let asked = 0

  // Compared as text, so a parent handing over an equal record again does not
  // reload the picture and make it blink.
  const key = computed(() => {
    const s = source()
    return s?.url ? JSON.stringify([s.url, s.encrypted ?? null, s.mimetype ?? '']) : ''
  })

  watch(
    key,
    async () => {
      const ask = ++asked
      const s = source()
      localUrl.value = ''
      if (!s?.url) {
        state.value = 'none'
        return
      }
      state.value = 'loading'
      const url = await loadAuthedMedia(s.url, s.encrypted, s.mimetype)
      if (ask !== asked) return
      localUrl.value = url
      state.value = url ? 'ready' : 'failed'
    },
    { immediate: true },
  )

  /** For an element that could not show what was loaded. */
  function fail(): void {
    localUrl.value = ''
    state.value = 'failed'
  }

  return { localUrl, state, fail }
}
