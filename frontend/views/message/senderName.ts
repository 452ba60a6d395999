// Names that clash in a room carry the user id in brackets, e.g. "Ana (@ana:hs)".
// Most people only need the name; the id stays for those who asked for it.
const DISAMBIGUATION = /\s*\(@[^)]*\)\s*$/

export function displaySenderName(name: string, showFullIds: boolean): string {
  if (showFullIds) return name
  const short = name.replace(DISAMBIGUATION, '')
  // A name that is nothing but the id still has to show something.
  return short.trim() ? short : name
}
