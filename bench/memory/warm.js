// Runs in the desktop app's page (test-hook build) on a start with a saved
// session: waits until the first sync is prepared and the sidebar shows the
// live list, then reports the start's named points against the page's clock
// (and the page's clock against the wall clock, so the bench can count from
// the process start). __OPEN_ROOMS__ rooms are then opened in turn, each
// until its timeline shows, as a person reading through them would.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const settle = async (probe, ms) => {
  for (let waited = 0; waited < ms; waited += 50) {
    const value = probe()
    if (value) return value
    await wait(50)
  }
  return probe()
}
const mark = (name) => performance.getEntriesByName(name, 'mark').at(-1)?.startTime
const steps = [
  'start-chat',
  'store-ready',
  'crypto-ready',
  'prepared',
  'list-painted',
  'rooms-listed',
  'list-live',
]
const done = await settle(
  () => mark('velmo:prepared') !== undefined && mark('velmo:list-live') !== undefined,
  240000,
)
const marks = {}
for (const step of steps) marks[step] = mark(`velmo:${step}`)
const rows = () => [...document.querySelectorAll('[data-testid="sidebar"] button[data-room-id]')]
const result = {
  done,
  timeOrigin: performance.timeOrigin,
  marks,
  rows: rows().length,
  probe: globalThis.__velmoProbe ?? null,
}
const open = Number('__OPEN_ROOMS__')
if (open > 0) {
  // Settled first, so the figure before opening is the one after start-up.
  await wait(4000)
  const opened = []
  for (let i = 0; i < open; i++) {
    // The sidebar draws further rows as the ones before them scroll into view.
    const row = await settle(() => rows()[i], 3000)
    if (!row) break
    const id = row.dataset.roomId
    row.scrollIntoView({ block: 'nearest' })
    row.click()
    opened.push(id)
    await settle(
      () =>
        document.querySelector(`.is-selected button[data-room-id="${CSS.escape(id)}"]`) &&
        document.querySelector('[data-testid="message-list"]'),
      5000,
    )
    await wait(200)
  }
  result.opened = opened.length
}
return result
