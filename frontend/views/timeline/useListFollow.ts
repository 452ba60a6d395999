import { nextTick, onMounted, onScopeDispose, ref, watch, type Ref } from 'vue'
import type { MessageDto } from '@/client/chatClient'
import { tailRange } from './messageWindow'
import { afterListChange, readerPlace, type ListBefore } from './scrollAnchor'
import type { RowAnchorKeeper } from './useRowAnchor'

/** An on-screen keyboard opening shrinks the visual viewport by more than this. */
const KEYBOARD_DROP_PX = 60
const KEYBOARD_FOLLOW_MS = [0, 80, 180, 320, 480]

interface FollowOptions {
  scroller: Ref<HTMLElement | null>
  messages: () => readonly MessageDto[]
  /** Whether the stretch on the page reaches the newest message. */
  atNewest: () => boolean
  showNewest: () => void
  /** Keeps the stretch starting at this message while new ones arrive. */
  holdStretch: (startId: string) => void
  anchor: RowAnchorKeeper
}

/**
 * Following the conversation: staying at the newest message while the reader
 * is there, counting what others write while they are scrolled up, and going
 * down when the reader's own message arrives. Every other change to the rows
 * keeps the reader's place.
 */
export function useListFollow(options: FollowOptions) {
  const { scroller, anchor } = options
  const newCount = ref(0)
  // At the newest message and within reach of the end: new rows keep it there.
  let stuck = true
  // At the very end: rows growing (a picture loading) keep it there too.
  // Within reach but above it, such a change keeps the reader's row: the
  // unread marker placed on opening is often a little above the end.
  let atEnd = true
  // Where the list last put the reader at the end (none yet).
  let endTop = Infinity

  function toBottom(): void {
    const el = scroller.value
    if (!el) return
    el.scrollTop = el.scrollHeight
    endTop = el.scrollTop
    stuck = true
    atEnd = true
    newCount.value = 0
  }

  function toNewest(): void {
    newCount.value = 0
    options.showNewest()
    void nextTick(toBottom)
  }

  function noteScroll(): void {
    const el = scroller.value
    if (!el) return
    ;({ stuck, atEnd } = readerPlace(el, { atEnd, endTop, atNewest: options.atNewest() }))
    if (atEnd) endTop = el.scrollTop
    if (stuck) newCount.value = 0
  }

  /** After a change with nothing new: at the end stays at the end, elsewhere on the reader's row. */
  function stayPut(): void {
    if (atEnd) toBottom()
    else anchor.restore()
  }

  let before: ListBefore | null = null
  watch(
    options.messages,
    (now, old) => {
      before = {
        length: old.length,
        lastId: old[old.length - 1]?.id ?? null,
        nearBottom: stuck,
        newCount: newCount.value,
      }
      // Named by id from the old list: an older page may have come in front
      // in the same change, which moves every index.
      const first = old[tailRange(old.length).start]
      if (first && !stuck && options.atNewest() && now.length > old.length) {
        options.holdStretch(first.id)
      }
    },
    { flush: 'pre' },
  )
  watch(
    options.messages,
    (now) => {
      if (!before) return
      const after = afterListChange(before, now)
      before = null
      newCount.value = after.newCount
      if (after.scrollToBottom) toNewest()
      else stayPut()
    },
    { flush: 'post' },
  )

  // Pictures, previews and a growing composer change sizes without any new rows.
  let observer: ResizeObserver | null = null
  onMounted(() => {
    const el = scroller.value
    if (!el || typeof ResizeObserver === 'undefined') return
    observer = new ResizeObserver(stayPut)
    observer.observe(el)
    if (el.firstElementChild) observer.observe(el.firstElementChild)
  })

  // Phones: the on-screen keyboard takes the lower part of the view, where
  // the newest messages are, and it slides in over a few frames.
  const viewport = typeof window !== 'undefined' ? window.visualViewport : null
  const coarse = typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches
  let viewportHeight = viewport?.height ?? 0
  const timers: ReturnType<typeof setTimeout>[] = []
  function onViewport(): void {
    if (!viewport) return
    const dropped = viewportHeight - viewport.height > KEYBOARD_DROP_PX
    viewportHeight = viewport.height
    if (!dropped) return
    for (const ms of KEYBOARD_FOLLOW_MS) timers.push(setTimeout(toBottom, ms))
  }
  if (viewport && coarse) viewport.addEventListener('resize', onViewport)

  onScopeDispose(() => {
    observer?.disconnect()
    if (viewport && coarse) viewport.removeEventListener('resize', onViewport)
    for (const t of timers) clearTimeout(t)
  })

  return { newCount, noteScroll, toBottom, toNewest }
}
