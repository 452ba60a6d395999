import { linkTarget, URL_TRAILER } from '@/views/timeline/plainText'

const URL_IN_TEXT = /(?:https?:\/\/|www\.)[^\s<]+/giu

/** A written address without the sentence punctuation that follows it. */
export function trimUrlTrailer(match: string): string {
  return match.replace(URL_TRAILER, '')
}

const MAX_PREVIEWS = 2

/**
 * The addresses in a plain message worth a preview card: the first ones the
 * message shows as links, each once.
 */
export function previewUrlsOf(body: string): string[] {
  const urls: string[] = []
  for (const match of body.matchAll(URL_IN_TEXT)) {
    const href = linkTarget(trimUrlTrailer(match[0]))
    if (href && !urls.includes(href)) urls.push(href)
    if (urls.length === MAX_PREVIEWS) break
  }
  return urls
}
