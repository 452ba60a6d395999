// Second start with the same data directory: what the first run stored must
// still be there.
return {
  local: localStorage.getItem('velmo.shellTest'),
  indexedDb: await new Promise((resolve) => {
    const open = indexedDB.open('velmo-shell-test', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const request = open.result.transaction('kv').objectStore('kv').get('token');
      request.onsuccess = () => { open.result.close(); resolve(request.result === undefined ? null : request.result); };
      request.onerror = () => resolve(null);
    };
  }),
};
