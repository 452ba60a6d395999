import type { Mock } from 'vitest'

/**
 * Makes a faked loader wait until the test answers for an address, so a test
 * can let answers arrive late or out of order.
 */
export function pendingLoads(loader: Mock<(url: string, ...rest: never[]) => Promise<string>>) {
  const waiting = new Map<string, ((localUrl: string) => void)[]>()
  loader.mockImplementation(
    (url: string) =>
      new Promise<string>((resolve) => {
        waiting.set(url, [...(waiting.get(url) ?? []), resolve])
      }),
  )
  return (url: string, localUrl: string) => {
    const answers = waiting.get(url) ?? []
    if (answers.length === 0) throw new Error(`nothing is loading ${url}`)
    waiting.delete(url)
    for (const answer of answers) answer(localUrl)
  }
}
