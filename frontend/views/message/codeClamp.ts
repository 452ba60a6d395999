import './codeClamp.css'

// A pasted log can fill several screens; folding it keeps the conversation
// around it readable. Taller than this (lines or pixels), a block folds.
const MAX_LINES = 16
const MAX_HEIGHT = 308
export const CLAMPED_CLASS = 'pre--clamped'
// Marks kept off the DOM: a message's own markup could forge any attribute.
const handled = new WeakSet<HTMLElement>()
const ourButtons = new WeakSet<Element>()

/** Whether the fold put this element (its button) or this class (on a block) there. */
export function isClampMark(el: Element, className?: string): boolean {
  if (className === undefined) return ourButtons.has(el)
  return className === CLAMPED_CLASS && handled.has(el as HTMLElement)
}

function hasManyLines(text: string): boolean {
  // Counts only as far as it needs to: blocks can be megabytes long.
  let lines = 1
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1))
    if (++lines > MAX_LINES) return true
  return false
}

function isLong(pre: HTMLElement): boolean {
  if (hasManyLines(pre.textContent ?? '')) return true
  return Math.max(pre.offsetHeight, pre.scrollHeight) > MAX_HEIGHT
}

/**
 * Folds every long code block under `root` that has not been looked at yet and
 * puts a "Show more" button after it. Safe to call after each render.
 */
export function clampLongCode(root: HTMLElement): void {
  for (const pre of root.querySelectorAll<HTMLElement>('pre')) {
    if (handled.has(pre)) continue
    handled.add(pre)
    if (!isLong(pre)) continue
    pre.classList.add(CLAMPED_CLASS)
    const button = document.createElement('button')
    button.type = 'button'
    button.className = 'code-more'
    button.textContent = 'Show more'
    button.setAttribute('aria-expanded', 'false')
    button.addEventListener('click', (event) => {
      // The message under it reacts to clicks of its own (opening the sheet).
      event.stopPropagation()
      const folded = pre.classList.toggle(CLAMPED_CLASS)
      button.textContent = folded ? 'Show more' : 'Show less'
      button.setAttribute('aria-expanded', String(!folded))
    })
    ourButtons.add(button)
    pre.after(button)
  }
}
