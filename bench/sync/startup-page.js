// Runs in the app's page after its load event, the same text in the desktop
// app (the test-hook shell runs it as the body of an async function) and in
// Chromium (evaluated as one): signs in on the sign-in screen when asked,
// waits for the start-up marks the app sets on the page's timeline and
// reports them, with how long the homeserver kept the app waiting before the
// list was painted and what the unread repair (a full /sync probe sent a few
// seconds after the first sync) cost as the engine saw it.
// The bench writes its settings in place of the placeholder below: {mode:
// 'cold' | 'warm', password, timeoutMs, repair (wait for the unread repair),
// settleMs}.
const { mode, password, timeoutMs, repair: watchRepair, settleMs, steps } = __SETTINGS__
// The repair is due five seconds after the first sync: given this long to go out.
const REPAIR_SENT_WITHIN_MS = 20000
const REPAIR_ANSWERED_WITHIN_MS = 2 * timeoutMs
// The default room for 250 entries fills up on a large account.
performance.setResourceTimingBufferSize(1000000)

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(probe, ms) {
  const end = performance.now() + ms
  for (;;) {
    const value = probe()
    if (value !== undefined && value !== null && value !== false) return value
    if (performance.now() >= end) return undefined
    await wait(20)
  }
}
const mark = (step) => performance.getEntriesByName(`velmo:${step}`, 'mark').at(-1)?.startTime
// The page's own start, as marks: its navigation begins at 0 on its clock.
const pageMarks = {
  'page-begins': () => 0,
  'document-parsed': () => performance.getEntriesByType('navigation')[0]?.domInteractive,
}
const marks = () =>
  Object.fromEntries(steps.map((step) => [step, pageMarks[step]?.() ?? mark(step)]))
const rows = () => document.querySelectorAll('[data-testid="sidebar"] [data-room-id]').length

// Requests to the homeserver (the app's own files come from elsewhere).
const homeserverRequests = () =>
  performance
    .getEntriesByType('resource')
    .filter((e) => /^\/(_matrix|\.well-known\/matrix)\//.test(new URL(e.name).pathname))
const isSync = (e) => new URL(e.name).pathname.endsWith('/sync')
// A long poll waits for news: the time it sits idle is not the server at work.
const isLongPoll = (e) => isSync(e) && Number(new URL(e.name).searchParams.get('timeout') ?? 0) > 0
// The repair asks for everything (no since) at once, with a filter of its own
// written out in the address rather than a stored filter's id.
function isRepairUrl(url) {
  const q = url.searchParams
  return (
    url.pathname.endsWith('/sync') &&
    q.get('timeout') === '0' &&
    !q.has('since') &&
    (q.get('filter') ?? '').startsWith('{')
  )
}
const isRepair = (e) => isRepairUrl(new URL(e.name))

// Resource Timing has an entry only once a response is complete; whether the
// repair went out at all is noted as the app asks for it (the request itself
// is passed on untouched). A first sync on a new sign-in looks the same; the
// repair is the one after the first sync.
const repairLikeSent = []
if (watchRepair) {
  const realFetch = window.fetch
  window.fetch = function (input, init) {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input?.url
    if (url && isRepairUrl(new URL(url, location.href))) repairLikeSent.push(performance.now())
    return realFetch.call(window, input, init)
  }
}

const entry = (e) =>
  e && {
    url: new URL(e.name).pathname + new URL(e.name).search,
    startTime: e.startTime,
    duration: e.duration,
    transferSize: e.transferSize,
    encodedBodySize: e.encodedBodySize,
    decodedBodySize: e.decodedBodySize,
  }

let signInAt
if (mode === 'cold') {
  const field = await until(() => document.getElementById('password'), 30000)
  if (!field) return { error: `no sign-in screen at ${location.pathname}`, marks: marks() }
  field.value = password
  field.dispatchEvent(new Event('input', { bubbles: true }))
  const submit = await until(() => {
    const button = document.querySelector('form button[type="submit"]')
    return button && !button.disabled ? button : null
  }, 10000)
  if (!submit) return { error: 'the sign-in button stays disabled', marks: marks() }
  signInAt = performance.now()
  submit.click()
}

// Marks of this start: the client's start comes after the sign-in, and the
// list's marks after the client's start.
const started = () => {
  const at = mark('start-chat')
  return at !== undefined && (signInAt === undefined || at >= signInAt) ? at : undefined
}
// The sidebar may paint from the last session's lists before the client
// starts: its marks count from when the account began to open.
const opened = () => {
  const at = mark('lists-asked')
  return at !== undefined && (signInAt === undefined || at >= signInAt) ? at : undefined
}
const ofThisStart =
  (step, from_ = started) =>
  () => {
    const from = from_()
    const at = mark(step)
    return from !== undefined && at !== undefined && at >= from ? at : undefined
  }
const painted = await until(ofThisStart('list-painted', opened), timeoutMs)
if (painted === undefined) {
  const error = document.querySelector('.login__error')?.textContent?.trim()
  return {
    error: `the room list was never painted${error ? ` (${error})` : ''}`,
    path: location.pathname,
    marks: marks(),
    rows: rows(),
  }
}
await until(ofThisStart('list-live', opened), timeoutMs)
// What the bench needs to tell how long the homeserver kept the list waiting.
const requests = homeserverRequests()
  .filter((e) => e.startTime < painted && e.responseEnd > (signInAt ?? 0))
  .map((e) => ({
    path: new URL(e.name).pathname,
    start: e.startTime,
    end: e.responseEnd,
    longPoll: isLongPoll(e),
  }))
const firstSync = homeserverRequests().find((e) => isSync(e) && e.startTime >= started())

let repair
let repairSentAt
const prepared = ofThisStart('prepared')()
if (watchRepair && prepared !== undefined) {
  const sentAfter = () => repairLikeSent.find((at) => at >= prepared)
  repairSentAt = await until(
    sentAfter,
    Math.max(0, prepared + REPAIR_SENT_WITHIN_MS - performance.now()),
  )
  const find = () => homeserverRequests().find((e) => isRepair(e) && e.startTime >= prepared)
  // A large account's server needs minutes for it: as long as a first sync.
  if (repairSentAt !== undefined) repair = await until(find, REPAIR_ANSWERED_WITHIN_MS)
}
await wait(settleMs)

// The app's own files as this start loaded them, for a closer look in the runs' record.
const files = performance
  .getEntriesByType('resource')
  .filter((e) => new URL(e.name).origin === location.origin)
  .map((e) => ({
    path: new URL(e.name).pathname,
    start: e.startTime,
    end: e.responseEnd,
    size: e.decodedBodySize,
  }))

return {
  timeOrigin: performance.timeOrigin,
  files,
  signInAt,
  marks: marks(),
  rows: rows(),
  painted,
  requests,
  firstSync: entry(firstSync),
  repairWatched: Boolean(watchRepair),
  repairSent: repairSentAt !== undefined,
  repairWaitedMs: REPAIR_ANSWERED_WITHIN_MS,
  repair: entry(repair),
}
