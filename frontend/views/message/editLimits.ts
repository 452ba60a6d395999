// What the inline editor says about an edit that cannot go as it is.

export function editTooLongText(bytes: number): string {
  const kb = Math.ceil(bytes / 1024)
  return `This edit is too long to save — about ${kb} KB; the limit is 64 KB. Shorten it, then save.`
}
