import { describe, expect, it } from 'vitest'
import { fileTooLargeText, tooLongText } from './limits'

const MB = 1024 * 1024

describe('what the composer says about sizes', () => {
  it.each([
    [
      60 * MB,
      50 * MB,
      'This file is too large to send — 60 MB; your server takes files up to 50 MB.',
    ],
    [
      50 * MB + 1,
      50 * MB,
      'This file is too large to send — just over 50 MB; your server takes files up to 50 MB.',
    ],
  ])('a file of %i bytes over a limit of %i', (size, limit, text) => {
    expect(fileTooLargeText(size, limit)).toBe(text)
  })

  it('rounds a message size up to the next whole KB', () => {
    expect(tooLongText(65_537)).toBe(
      'This message is too long to send — about 65 KB; the limit is 64 KB. Split it or send it as a file.',
    )
  })
})
