// The desktop app started again for the account signed in by signin-run.js,
// with the same data: the main screen opens without a sign-in, and the
// sidebar shows the conversations kept from that session before the client
// has processed its saved sync. The runner puts sign-in.js in front for its
// helpers.
const mark = (name) => performance.getEntriesByName(name, 'mark')[0]?.startTime ?? null;
const rooms = () =>
  [...document.querySelectorAll('[data-testid="sidebar"] [data-room-id]')].map((el) =>
    el.textContent.trim(),
  );
await settle(() => mark('velmo:list-live') !== null, 60000);
return {
  path: location.pathname,
  rooms: rooms(),
  painted: mark('velmo:list-painted'),
  prepared: mark('velmo:prepared'),
  live: mark('velmo:list-live'),
};
