// Asks the local Synapse's TLS listener, by both of the names its
// certificate carries, whether the page can reach it at all.
const reach = async (url) => {
  try {
    const r = await fetch(url);
    return { status: r.status };
  } catch (e) {
    return { error: String(e) };
  }
};
return {
  ip: await reach('https://127.0.0.1:8448/_matrix/client/versions'),
  localhost: await reach('https://localhost:8448/_matrix/client/versions'),
};
