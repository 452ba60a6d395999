/**
 * Text from other people, cut to `max` characters with an ellipsis. Counts code
 * points so an emoji is never split in half; only the head of a huge text is
 * looked at.
 */
export function clipText(text: string, max: number): string {
  if (text.length <= max) return text
  const points = Array.from(text.slice(0, max * 2 + 2))
  return points.length <= max ? points.join('') : `${points.slice(0, max).join('')}…`
}
