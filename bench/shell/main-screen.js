// Runs in the desktop app's page (test-hook build), which starts on the
// sign-in screen pre-filled by VELMO_DEV_START_PATH: signs in the way a
// person does and waits for the main screen with the account's whole room
// list, so that memory is sampled with everything a signed-in person has
// open. The bench replaces __PASSWORD__; the user name comes pre-filled.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const settle = async (probe, ms) => {
  for (let waited = 0; waited < ms; waited += 100) {
    const value = probe()
    if (value) return value
    await wait(100)
  }
  return probe()
}
const started = performance.now()
const password = await settle(() => document.getElementById('password'), 30000)
if (!password) return { error: `no sign-in screen at ${location.pathname}` }
password.value = '__PASSWORD__'
password.dispatchEvent(new Event('input', { bubbles: true }))
const submit = await settle(() => {
  const button = document.querySelector('form button[type="submit"]')
  return button && !button.disabled ? button : null
}, 5000)
if (!submit) return { error: 'sign-in button stays disabled' }
submit.click()

// The store marks its first complete list after the first sync; the rows
// follow in the sidebar.
const rows = () => document.querySelectorAll('[data-testid="sidebar"] [data-room-id]').length
const shown = await settle(
  () => performance.getEntriesByName('velmo:rooms-listed').length > 0 && rows() > 0,
  240000,
)
const signedInMs = Math.round(performance.now() - started)
// The first sync is written to the store and the crypto engine settles in
// the seconds after; memory is sampled once that is done.
await wait(4000)
return {
  shown,
  signedInMs,
  rows: rows(),
  main: Boolean(document.querySelector('[data-testid="main"]')),
  error: document.querySelector('.login__error')?.textContent?.trim() || null,
  path: location.pathname,
}
