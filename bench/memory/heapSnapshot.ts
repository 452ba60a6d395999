// Reads a V8 heap snapshot (the JSON that DevTools saves) and sums the
// objects' own sizes by what they are: constructor names for objects, and
// one line each for strings, compiled code, closures and V8's internal arrays.

interface SnapshotMeta {
  node_fields: string[]
  node_types: [string[], ...unknown[]]
}

export interface HeapSnapshot {
  snapshot: { meta: SnapshotMeta; node_count: number }
  nodes: number[]
  strings: string[]
}

export interface HeapRow {
  what: string
  count: number
  bytes: number
}

// V8's node types that are better told apart by type than by name.
const BY_TYPE: Record<string, string> = {
  string: '(strings)',
  'concatenated string': '(strings)',
  'sliced string': '(strings)',
  code: '(compiled code)',
  closure: '(closures)',
  number: '(heap numbers)',
  bigint: '(bigints)',
  symbol: '(symbols)',
  regexp: '(regexps)',
}

/** What a node is counted as: its type for a few types, else its (constructor) name. */
export function kindOf(type: string, name: string): string {
  if (BY_TYPE[type]) return BY_TYPE[type]
  if (type === 'array') return name.startsWith('(') ? name : '(arrays)'
  if (type === 'native' || type === 'hidden' || type === 'synthetic') return `${name} [${type}]`
  return name || `(${type})`
}

/** Own sizes by kind, largest first, and the total of all nodes. */
export function summarise(snap: HeapSnapshot): { total: number; rows: HeapRow[] } {
  const fields = snap.snapshot.meta.node_fields
  const types = snap.snapshot.meta.node_types[0]
  const width = fields.length
  const typeAt = fields.indexOf('type')
  const nameAt = fields.indexOf('name')
  const sizeAt = fields.indexOf('self_size')
  const rows = new Map<string, HeapRow>()
  let total = 0
  for (let i = 0; i < snap.nodes.length; i += width) {
    const bytes = snap.nodes[i + sizeAt]!
    if (bytes === 0) continue
    const what = kindOf(
      types[snap.nodes[i + typeAt]!] ?? '?',
      snap.strings[snap.nodes[i + nameAt]!] ?? '',
    )
    const row = rows.get(what) ?? { what, count: 0, bytes: 0 }
    row.count++
    row.bytes += bytes
    rows.set(what, row)
    total += bytes
  }
  return { total, rows: [...rows.values()].sort((a, b) => b.bytes - a.bytes) }
}
