import { afterEach, describe, expect, it, vi } from 'vitest'
import { clampLongCode } from './codeClamp'

function codeBlock(lines: number): string {
  return `<pre><code>${Array.from({ length: lines }, (_, i) => `line ${i}`).join('\n')}</code></pre>`
}

function render(html: string): HTMLElement {
  const root = document.createElement('div')
  root.innerHTML = html
  document.body.append(root)
  return root
}

function layoutHeight(px: number): void {
  // jsdom lays nothing out; the browser's measures are given here.
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(px)
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(px)
}

describe('clampLongCode', () => {
  afterEach(() => {
    vi.restoreAllMocks()
    document.body.innerHTML = ''
  })

  it.each([
    ['20 lines, short on screen', 20, 40, true],
    ['17 lines', 17, 40, true],
    ['16 lines', 16, 40, false],
    ['10 lines', 10, 150, false],
    ['10 lines drawn tall (wrapped)', 10, 309, true],
    ['10 lines at the height limit', 10, 308, false],
  ])('%s: folded %s', (_, lines, height, folded) => {
    layoutHeight(height)
    const root = render(codeBlock(lines))
    clampLongCode(root)
    const pre = root.querySelector('pre')!
    expect(pre.classList.contains('pre--clamped')).toBe(folded)
    expect(root.querySelectorAll('.code-more')).toHaveLength(folded ? 1 : 0)
    if (folded) expect(pre.nextElementSibling?.textContent).toBe('Show more')
  })

  it('handles each block once, also blocks added later', () => {
    layoutHeight(20)
    const root = render(codeBlock(20))
    clampLongCode(root)
    clampLongCode(root)
    expect(root.querySelectorAll('.code-more')).toHaveLength(1)

    root.insertAdjacentHTML('beforeend', codeBlock(30))
    clampLongCode(root)
    expect(root.querySelectorAll('.code-more')).toHaveLength(2)
  })

  it('unfolds and folds again, and keeps the click from the message', () => {
    layoutHeight(20)
    const root = render(codeBlock(20))
    const messageClick = vi.fn()
    root.addEventListener('click', messageClick)
    clampLongCode(root)
    const pre = root.querySelector('pre')!
    const button = root.querySelector<HTMLButtonElement>('.code-more')!

    button.click()
    expect(button.textContent).toBe('Show less')
    expect(button.getAttribute('aria-expanded')).toBe('true')
    expect(pre.classList.contains('pre--clamped')).toBe(false)

    button.click()
    expect(button.textContent).toBe('Show more')
    expect(pre.classList.contains('pre--clamped')).toBe(true)
    expect(messageClick).not.toHaveBeenCalled()
  })
})
