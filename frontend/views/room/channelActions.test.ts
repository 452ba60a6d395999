// Dropping files and starting games from a conversation, against the stores
// with the client service's side faked at the store actions.
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useUiStore } from '@/app/uiStore'
import { useChatStore } from '@/client/chat'
import type { RoomDto } from '@/client/chatClient'
import { useFileDrop } from './useFileDrop'
import { useGameStart } from './useGameStart'

function dragEvent(type: string, files: File[], relatedTarget: EventTarget | null = null) {
  const dataTransfer = {
    types: files.length ? ['Files'] : ['text/plain'],
    files,
    dropEffect: 'none',
  }
  const event = new Event(type, { cancelable: true }) as DragEvent
  Object.defineProperty(event, 'dataTransfer', { value: dataTransfer })
  Object.defineProperty(event, 'relatedTarget', { value: relatedTarget })
  return event
}

let chat: ReturnType<typeof useChatStore>
let ui: ReturnType<typeof useUiStore>
beforeEach(() => {
  setActivePinia(createPinia())
  chat = useChatStore()
  ui = useUiStore()
})

describe('dropping files on the conversation', () => {
  it('shows the overlay while files are over the pane, not for other drags', () => {
    const drop = useFileDrop()
    drop.over(dragEvent('dragover', []))
    expect(drop.dragging.value).toBe(false)
    const over = dragEvent('dragover', [new File(['a'], 'a.txt')])
    drop.over(over)
    expect(drop.dragging.value).toBe(true)
    expect(over.defaultPrevented).toBe(true)
    // Leaving is told apart by where the drag goes next.
    const pane = document.createElement('main')
    const child = pane.appendChild(document.createElement('p'))
    const outside = document.createElement('nav')
    pane.addEventListener('dragleave', (e) => drop.leave(e as DragEvent))
    for (const [to, still] of [
      [child, true],
      [outside, false],
      [null, false],
    ] as const) {
      drop.over(over)
      pane.dispatchEvent(dragEvent('dragleave', [], to))
      expect(drop.dragging.value).toBe(still)
    }
  })

  it('keeps files from opening in place of the app where they cannot be sent', () => {
    const drop = useFileDrop()
    const over = dragEvent('dragover', [new File(['a'], 'a.txt')])
    drop.refuse(over)
    expect(over.defaultPrevented).toBe(true)
    expect(over.dataTransfer!.dropEffect).toBe('none')
    expect(drop.dragging.value).toBe(false)
  })

  it('sends the allowed files in order, uncaptioned, and names each refused one', async () => {
    const sent: string[] = []
    let release!: () => void
    const sendFile = vi.spyOn(chat, 'sendFile').mockImplementation(async (file, caption) => {
      expect(caption).toBeUndefined()
      // The first upload is slow: the next must still wait for it.
      if (sent.length === 0) await new Promise<void>((r) => (release = r))
      sent.push(file.name)
    })
    vi.spyOn(ui, 'isFileAllowed').mockImplementation((f) => !/\.(exe|bat)$/.test(f.name))
    const alert = vi.spyOn(ui, 'showAlert').mockResolvedValue()
    const drop = useFileDrop()
    drop.over(dragEvent('dragover', [new File(['x'], 'x')]))
    const names = ['a.png', 'x.exe', 'b.pdf', 'y.bat', 'c.txt']
    const done = drop.drop(
      dragEvent(
        'drop',
        names.map((n) => new File([n], n)),
      ),
    )
    expect(drop.dragging.value).toBe(false)
    await flushPromises()
    expect(sendFile).toHaveBeenCalledTimes(1)
    release()
    await done
    expect(sent).toEqual(['a.png', 'b.pdf', 'c.txt'])
    expect(alert.mock.calls.map(([text]) => text)).toEqual([
      '"x.exe" — that file type isn\'t allowed. You can change accepted types in Settings.',
      '"y.bat" — that file type isn\'t allowed. You can change accepted types in Settings.',
    ])
  })

  it('keeps sending after a failed upload', async () => {
    const sendFile = vi
      .spyOn(chat, 'sendFile')
      .mockRejectedValueOnce(new Error('offline'))
      .mockResolvedValue()
    vi.spyOn(ui, 'isFileAllowed').mockReturnValue(true)
    const files = [new File(['a'], 'a.txt'), new File(['b'], 'b.txt')]
    await useFileDrop().drop(dragEvent('drop', files))
    expect(sendFile.mock.calls.map(([f]) => f.name)).toEqual(['a.txt', 'b.txt'])
  })
})

describe('starting a game from the conversation', () => {
  const room = (extra: Partial<RoomDto>) => ({ id: '!r:hs', name: 'r', ...extra }) as RoomDto
  const DM = { isDirect: true, dmUserId: '@bo:hs' }

  it.each<[string, Partial<RoomDto>, string[], string]>([
    ['a DM challenges the partner at once', DM, ['start chess @bo:hs'], 'started'],
    [
      'disappearing messages are announced first',
      { ...DM, retentionMs: 3 * 86_400_000 },
      ['alert Disappearing messages are on here: 3 days, 3 days', 'start chess @bo:hs'],
      'started',
    ],
    ['a group asks who to play', { isDirect: false }, [], 'challenge'],
    ['a DM without a known partner too', { isDirect: true }, [], 'challenge'],
  ])('%s', async (_, extra, steps, outcome) => {
    const seen: string[] = []
    vi.spyOn(ui, 'showAlert').mockImplementation(async (text, options) => {
      const days = text.match(/\d+ days/g)?.join(', ')
      seen.push(`alert ${options?.title}: ${days}`)
    })
    vi.spyOn(chat, 'startGame').mockImplementation(async (kind, opponent) => {
      seen.push(`start ${kind} ${opponent}`)
      return undefined
    })
    expect(await useGameStart().startGame(room(extra), 'chess')).toBe(outcome)
    expect(seen).toEqual(steps)
  })
})
