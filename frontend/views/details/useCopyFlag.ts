import { onScopeDispose, readonly, ref, type Ref } from 'vue'

export interface UseCopyFlagOptions {
  /** How long the button reads as copied, in ms. Default 1,500. */
  ms?: number
  /** Where the text goes. Default: the system clipboard. */
  write?: (text: string) => Promise<void>
}

export interface UseCopyFlagReturn {
  copied: Readonly<Ref<boolean>>
  copy: (text: string) => Promise<void>
}

/**
 * Copies a text and says so for a moment. The flag is raised only once the
 * clipboard took the text: a refused write must not claim success.
 */
export function useCopyFlag(options: UseCopyFlagOptions = {}): UseCopyFlagReturn {
  const ms = options.ms ?? 1500
  const write = options.write ?? ((text: string) => navigator.clipboard.writeText(text))
  const copied = ref(false)
  let timer: ReturnType<typeof setTimeout> | null = null

  async function copy(text: string): Promise<void> {
    if (!text) return
    try {
      await write(text)
    } catch {
      return
    }
    copied.value = true
    if (timer) clearTimeout(timer)
    timer = setTimeout(() => {
      copied.value = false
      timer = null
    }, ms)
  }

  onScopeDispose(() => {
    if (timer) clearTimeout(timer)
  })
  return { copied: readonly(copied), copy }
}
