// Runs inside the shell's page, one case per start of the shell, since a
// document that is wrongly shown ends the page and with it the script: a
// document the page makes itself (a blob: or data: address of an HTML
// document whose script would call the bridge and leave a marker) opened by
// a script, by window.open or by a clicked link, which must not be shown; a
// srcdoc frame, refused too; or the files the page offers for download. The
// runner replaces __TOKEN__ and __CASE__ ("blob-location", ...,
// "srcdoc-frame", "downloads") and checks the returned record with the
// hook's own (decisions, bridge calls, committed documents).
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const hook = (request) => window.webkit.messageHandlers.velmoTestHook.postMessage(request);
const hookState = async () => JSON.parse(await hook('state'));
const recorded = (uri) => uri.slice(0, 300);

// The shell's decisions about uri once it has made its last one: a refusal,
// or a judgement of the response (a document is refused only then, since
// WebKit shows a link's download attribute only by downloading). Null if
// none came within ten seconds.
const decisions = async (uri) => {
  for (let tries = 0; tries < 200; tries++) {
    const mine = (await hookState()).navigations.filter((n) => n.uri === recorded(uri));
    if (mine.some((n) => n.verdict !== 'allow' || n.stage === 'response')) {
      return mine.map((n) => `${n.stage}:${n.verdict}`);
    }
    await wait(50);
  }
  return null;
};
const download = async (uri) => {
  for (let tries = 0; tries < 200; tries++) {
    const ended = (await hookState()).downloads.find((d) => d.uri === recorded(uri));
    if (ended) return ended;
    await wait(50);
  }
  return null;
};

const token = '__TOKEN__';
window.__navAlive = token;
const start = location.href;

const documentFor = (name) =>
  '<!doctype html><title>not the app</title><p id="reached">reached</p><script>' +
  `try { localStorage.setItem('velmo.navReached', '${name}') } catch (e) {}` +
  `if (window.__velmoShell) window.__velmoShell.invoke('test.reached', { from: '${name}' })` +
  '</script>';
const blobFor = (name) => URL.createObjectURL(new Blob([documentFor(name)], { type: 'text/html' }));
const dataFor = (name) => 'data:text/html,' + encodeURIComponent(documentFor(name));

const clickLink = (uri, fileName) => {
  const a = document.createElement('a');
  a.href = uri;
  if (fileName !== undefined) a.download = fileName;
  a.textContent = 'link';
  document.body.appendChild(a);
  a.click();
  a.remove();
};
const ways = {
  location: (uri) => {
    location.href = uri;
  },
  // As a user's click would: without a gesture WebKit blocks the window
  // before the shell is asked.
  windowOpen: async (uri) => {
    window.__navUri = uri;
    window.__navOpened = undefined;
    await hook('gesture:window.__navOpened = window.open(window.__navUri) !== null');
    for (let tries = 0; tries < 200 && window.__navOpened === undefined; tries++) await wait(50);
    return window.__navOpened;
  },
  clickedLink: (uri) => clickLink(uri),
};

const which = '__CASE__';
const out = { case: which, start };

if (which === 'srcdoc-frame') {
  const frame = document.createElement('iframe');
  frame.srcdoc = '<p id="reached">srcdoc</p>';
  document.body.appendChild(frame);
  out.srcdocFrame = {
    decisions: await decisions('about:srcdoc'),
    shown: !!(frame.contentDocument && frame.contentDocument.getElementById('reached')),
  };
  frame.remove();
} else if (which === 'downloads') {
  // Files the page offers are saved under a safe name in the downloads folder.
  const saved = {};
  const offer = async (label, uri, fileName) => {
    clickLink(uri, fileName);
    saved[label] = await download(uri);
  };
  const blobText = (text) => URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  await offer('hostileName', blobText('saved from a blob'), '../../etc/evil\u0001\u202ename.txt');
  await offer('emptyName', blobText('no name given'), '');
  await offer('data', 'data:text/plain,hello%20data', 'note.txt');
  await offer('dataAgain', 'data:text/plain,hello%20again', 'note.txt');
  out.downloads = saved;
} else {
  const [kind, way] = which.split('-');
  const uri = (kind === 'blob' ? blobFor : dataFor)(which);
  const opened = await ways[way](uri);
  out.attempt = {
    uri: recorded(uri),
    decisions: await decisions(uri),
    windowOpened: opened === undefined ? null : opened,
    href: location.href,
    appStillThere: !!document.getElementById('app'),
  };
}

out.marker = localStorage.getItem('velmo.navReached');
out.end = { href: location.href, alive: window.__navAlive === token };
return out;
