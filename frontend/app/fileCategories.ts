import { readStored, writeStored } from './safeStorage'

export interface FileCategory {
  readonly id: string
  readonly label: string
  readonly extensions: readonly string[]
}

export const FILE_CATEGORIES: readonly FileCategory[] = [
  {
    id: 'images',
    label: 'Images',
    extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'heic'],
  },
  { id: 'pdf', label: 'PDF', extensions: ['pdf'] },
  { id: 'documents', label: 'Documents', extensions: ['doc', 'docx', 'txt', 'md', 'rtf', 'pages'] },
  { id: 'spreadsheets', label: 'Spreadsheets', extensions: ['xls', 'xlsx', 'csv', 'numbers'] },
  { id: 'presentations', label: 'Presentations', extensions: ['ppt', 'pptx', 'key'] },
  { id: 'video', label: 'Video', extensions: ['mp4', 'mov', 'webm', 'm4v'] },
  { id: 'audio', label: 'Audio', extensions: ['mp3', 'wav', 'm4a', 'ogg', 'aac'] },
  { id: 'archives', label: 'Archives', extensions: ['zip', 'rar', '7z', 'tar', 'gz'] },
  {
    id: 'config',
    label: 'Code & config',
    extensions: [
      'conf',
      'cfg',
      'ini',
      'toml',
      'yaml',
      'yml',
      'env',
      'json',
      'xml',
      'log',
      'sh',
      'bash',
      'zsh',
      'sql',
      'service',
      'properties',
      'pem',
      'crt',
      'key',
    ],
  },
]

export const ALL_CATEGORY_IDS: readonly string[] = FILE_CATEGORIES.map((c) => c.id)

export const ALLOWED_KEY = 'velmo.allowedFileCategories'
export const KNOWN_KEY = 'velmo.knownFileCategories'

function idList(value: unknown): string[] | null {
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : null
}

/**
 * Works out the allowed categories at start-up. Categories added by a later
 * version start allowed, so an upgrade never silently blocks a new kind of
 * file for someone who restricted the list before it existed. Without
 * storage everything is allowed, as on a first run.
 */
export function loadAllowedCategories(): string[] {
  const stored = readStored(ALLOWED_KEY, idList, null)
  const known = readStored(KNOWN_KEY, idList, [])
  const allowed =
    stored === null
      ? [...ALL_CATEGORY_IDS]
      : [...new Set([...stored, ...ALL_CATEGORY_IDS.filter((id) => !known.includes(id))])]
  // A full or refused storage only costs the bookkeeping.
  writeStored(KNOWN_KEY, ALL_CATEGORY_IDS)
  if (stored !== null) writeStored(ALLOWED_KEY, allowed)
  return allowed
}

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.')
  return (dot === -1 ? name : name.slice(dot + 1)).toLowerCase()
}

export function isFileAllowedBy(allowedIds: readonly string[], fileName: string): boolean {
  const extensions = new Set(
    FILE_CATEGORIES.filter((c) => allowedIds.includes(c.id)).flatMap((c) => c.extensions),
  )
  return extensions.size > 0 && extensions.has(fileExtension(fileName))
}
