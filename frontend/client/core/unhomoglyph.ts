// Stands in for the "unhomoglyph" package that the SDK runs over every
// member's display name and every room's name, to tell look-alike names
// apart: the same table, looked up one character at a time.
//
// The package matches one regular expression of some 6,300 alternatives,
// which JavaScriptCore runs by trying the alternatives in turn at each
// character: with a thousand rooms that was about half of the desktop app's
// start-up work. Every key of the table is a single code point, so a lookup
// per code point gives the very same result.
import table from 'unhomoglyph/data.json'

const replacements = new Map<string, string>(Object.entries(table as Record<string, string>))

export default function unhomoglyph(text: string): string {
  let out: string | null = null
  let copied = 0
  let at = 0
  // Code points, with a lone surrogate as itself, as the expression saw them.
  for (const char of text) {
    const replacement = replacements.get(char)
    if (replacement !== undefined) {
      out = (out ?? '') + text.slice(copied, at) + replacement
      copied = at + char.length
    }
    at += char.length
  }
  return out === null ? text : out + text.slice(copied)
}
