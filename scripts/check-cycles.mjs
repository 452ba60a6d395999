#!/usr/bin/env node
// Fails when the front end's modules import each other in a circle. A circle
// makes load order decide which module sees the other half-initialised, and it
// is the first sign that two domains have grown into one. Type-only imports
// count too: they tie the modules together for a reader all the same.
import fs from 'node:fs'
import path from 'node:path'

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..')
const FE = path.join(ROOT, 'frontend')
const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s*'([^']+)'|import\(\s*'([^']+)'\s*\)/g

function walk(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) walk(full, out)
    else if (/\.(ts|vue)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) out.push(full)
  }
  return out
}

function resolve(from, specifier) {
  let base
  if (specifier.startsWith('@/')) base = path.join(FE, specifier.slice(2))
  else if (specifier.startsWith('.')) base = path.resolve(path.dirname(from), specifier)
  else return null
  for (const candidate of [base, base + '.ts', path.join(base, 'index.ts')])
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate
  return null
}

const files = walk(FE)
const edges = new Map(files.map((f) => [f, new Set()]))
for (const file of files) {
  const text = fs.readFileSync(file, 'utf8')
  for (const match of text.matchAll(IMPORT)) {
    const target = resolve(file, match[1] ?? match[2])
    if (target && edges.has(target)) edges.get(file).add(target)
  }
}

// Tarjan's strongly connected components: every component of more than one
// module (or a module importing itself) is a circle.
let index = 0
const stack = []
const info = new Map()
const circles = []
function visit(v) {
  info.set(v, { index, low: index, onStack: true })
  index++
  stack.push(v)
  for (const w of edges.get(v)) {
    if (!info.has(w)) {
      visit(w)
      info.get(v).low = Math.min(info.get(v).low, info.get(w).low)
    } else if (info.get(w).onStack) info.get(v).low = Math.min(info.get(v).low, info.get(w).index)
  }
  if (info.get(v).low === info.get(v).index) {
    const component = []
    let w
    do {
      w = stack.pop()
      info.get(w).onStack = false
      component.push(w)
    } while (w !== v)
    if (component.length > 1 || edges.get(v).has(v)) circles.push(component)
  }
}
for (const file of files) if (!info.has(file)) visit(file)

if (circles.length === 0) {
  console.log(`import circles: none among ${files.length} modules`)
  process.exit(0)
}
for (const circle of circles)
  console.log('import circle:', circle.map((f) => path.relative(ROOT, f)).join(' ↔ '))
process.exit(1)
