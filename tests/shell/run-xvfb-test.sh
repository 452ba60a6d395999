#!/bin/bash
# Runs the real shell (test-hook build) under Xvfb on a private D-Bus
# session and checks, from inside the page and from the outside, that it
# boots the front end, enforces its policy, answers on the bridge, keeps
# storage across restarts, honours the window's minimum size, never shows a
# document the page made itself (one start per case), saves what the page
# offers for download in a downloads folder of the test's own, and signs in
# to the local Synapse over TLS (scripts/synapse/synapse.sh start, which make
# test runs first) trusting its development CA only when told to; then holds
# a conversation there with someone acting from outside (chat-friend.py).
#
# Usage: tests/shell/run-xvfb-test.sh [BUILD_DIR]   (default: build/shell)
# Prints one line per check and finally "xvfb: N passed, N failed".
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build/shell}" && pwd)
bin="$build/tests/velmo-chat-test-shell"
here="$repo/tests/shell"
artifacts="$repo/build/artifacts"
mkdir -p "$artifacts"

if [ ! -x "$bin" ]; then
  echo "not ok - test shell not built at $bin (configure with -DVELMO_TEST_HOOKS=ON)"
  echo "xvfb: 0 passed, 1 failed"
  exit 1
fi
web_dir=$(sed -n 's/^VELMO_WEB_DIR:PATH=//p' "$build/CMakeCache.txt")
wasm_file=$(find "$web_dir" -name '*.wasm' -type f | sort | head -1)
wasm_path=""
[ -n "$wasm_file" ] && wasm_path="/${wasm_file#"$web_dir"/}"

work=$(mktemp -d)
# VELMO_SHELL_TEST_KEEP=1 keeps each run's log and report for a look afterwards.
if [ "${VELMO_SHELL_TEST_KEEP:-}" = 1 ]; then
  echo "keeping the runs' logs in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
# Development settings come from each run below, never from the caller.
unset VELMO_DEV_TLS_CA VELMO_DEV_START_PATH
token="token-$RANDOM-$$"
for run in first second notifications; do
  sed -e "s|__WASM_PATH__|$wasm_path|g" -e "s|__TOKEN__|$token|g" "$here/xvfb/$run-run.js" > "$work/$run.js"
done
nav_cases="blob-location blob-windowOpen blob-clickedLink data-location data-windowOpen data-clickedLink srcdoc-frame downloads"
for case in $nav_cases; do
  sed -e "s|__TOKEN__|$token|g" -e "s|__CASE__|$case|g" "$here/xvfb/navigation-run.js" > "$work/nav-$case.js"
done

# One private data home for both runs: the second must see what the first wrote.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
# Downloads land in a folder of the test's own, named the way GLib looks it up.
mkdir -p "$XDG_CONFIG_HOME"
echo "XDG_DOWNLOAD_DIR=\"$work/downloads\"" > "$XDG_CONFIG_HOME/user-dirs.dirs"
export NO_AT_BRIDGE=1 VELMO_SHELL_TEST_TIMEOUT_MS=60000

# Each run gets its own session bus with a monitor for the badge signal and,
# when NOTIFYD=1, a stand-in notification daemon.
run_shell() { # name script extra-env...
  local name=$1 script=$2
  shift 2
  env VELMO_SHELL_TEST_SCRIPT="$script" VELMO_SHELL_TEST_OUT="$work/$name.json" "$@" \
    dbus-run-session -- bash -c '
      dbus-monitor --session "interface=com.canonical.Unity.LauncherEntry" > "$0.dbus" 2>/dev/null &
      monitor=$!
      daemon=
      if [ "${NOTIFYD:-}" = 1 ]; then
        /usr/bin/python3 "$2" "$0.notifications" &
        daemon=$!
        for _ in $(seq 50); do [ -e "$0.notifications.ready" ] && break; sleep 0.1; done
      fi
      sleep 0.3
      /usr/bin/python3 "$3" xvfb-run -a -s "-screen 0 1400x1000x24" "$1"
      status=$?
      sleep 0.2
      kill $monitor $daemon 2>/dev/null
      exit $status' "$work/$name" "$bin" "$here/xvfb/fake-notifyd.py" "$here/xvfb/reap.py" > "$work/$name.log" 2>&1
  echo $? > "$work/$name.status"
}

# WebKit's web process has been seen to crash in the middle of a sign-in run.
# The shell reloads the page then, as it should, but the run's page script
# goes with the old page and its report has no result. Such a run is kept
# aside as NAME-ended, its data dropped, and made once more; the report says
# so. Only for a run that nothing outside takes part in and whose content
# is our own: a crash while reading hostile content is a fault to see.
run_shell_again_if_ended() { # name data-dir script extra-env...
  local name=$1 dir=$2
  shift 2
  run_shell "$name" "$@"
  grep -q "Web content process ended" "$work/$name.log" || return 0
  local kind
  for kind in log json status; do mv "$work/$name.$kind" "$work/$name-ended.$kind" 2>/dev/null; done
  rm -rf "$dir"
  run_shell "$name" "$@"
}

run_shell first "$work/first.js" VELMO_SHELL_TEST_SNAPSHOT="$artifacts/shell.png" VELMO_SHELL_TEST_RESIZE=300x200
run_shell second "$work/second.js"
run_shell notifications "$work/notifications.js" NOTIFYD=1
# Each case with storage of its own, so that a marker one leaves cannot be
# taken for another's.
for case in $nav_cases; do
  run_shell "nav-$case" "$work/nav-$case.js" XDG_DATA_HOME="$work/nav-$case/data" XDG_CACHE_HOME="$work/nav-$case/cache"
done
# Signing in needs the local Synapse and its TLS listener. A fresh account
# each time; its password goes to the page script in this private folder
# and to synapse.sh on standard input, never onto a command line or a log.
synapse="$repo/scripts/synapse/synapse.sh"
tls_ca=$("$synapse" tls-ca 2>/dev/null) || tls_ca=""
synapse_state=unreachable
user=""
if [ -n "$tls_ca" ] && [ "$(curl -fsS --max-time 5 --cacert "$tls_ca" https://127.0.0.1:8448/health 2>/dev/null)" = OK ]; then
  user="shell-$(date +%s)-$$"
  password=$(openssl rand -hex 16)
  if printf '%s' "$password" | "$synapse" register "$user" - >/dev/null 2>"$work/register.err" &&
    printf '%s' "$password" | python3 "$here/xvfb/seed-rooms.py" "$user" 2>>"$work/register.err"; then
    synapse_state=up
  else
    synapse_state=register-failed
  fi
  # A second reader, same password, whose room someone filled with the
  # front end's hostile payloads.
  hostile_state=failed
  if [ "$synapse_state" = up ] && node "$here/xvfb/hostile-payloads.mjs" > "$work/hostile-payloads.json" 2>>"$work/register.err" &&
    printf '%s' "$password" | "$synapse" register "$user-hostile" - >/dev/null 2>>"$work/register.err" &&
    printf '%s' "$password" | python3 "$here/xvfb/seed-hostile.py" "$user-hostile" "$synapse" "$work/hostile-payloads.json" \
      > "$work/hostile-seed.json" 2>>"$work/register.err"; then
    hostile_state=up
  fi
  # Substituted here rather than by sed, whose command line others could read.
  signin=$(cat "$here/xvfb/sign-in.js" "$here/xvfb/signin-run.js")
  signin=${signin//__USER__/$user}
  printf '%s\n' "${signin//__PASSWORD__/$password}" > "$work/signin.js"
  cat "$here/xvfb/sign-in.js" "$here/xvfb/restart-run.js" > "$work/restart.js"
  signin=$(cat "$here/xvfb/sign-in.js" "$here/xvfb/hostile-run.js")
  signin=${signin//__USER__/$user-hostile}
  printf '%s\n' "${signin//__PASSWORD__/$password}" > "$work/hostile.js"
  cp "$here/xvfb/tls-probe-run.js" "$work/tls-probe.js"
  # The same server certificate under an authority that did not issue it.
  "$repo/scripts/dev-tls.sh" "$work/other-ca" 2>/dev/null
  mkdir -p "$work/wrong-ca"
  cp "$work/other-ca/ca.pem" "$work/wrong-ca/ca.pem"
  cp "$(dirname "$tls_ca")/server.pem" "$work/wrong-ca/server.pem"
  run_shell tls-off "$work/tls-probe.js" XDG_DATA_HOME="$work/tls-off/data" XDG_CACHE_HOME="$work/tls-off/cache"
  run_shell tls-wrong "$work/tls-probe.js" XDG_DATA_HOME="$work/tls-wrong/data" \
    XDG_CACHE_HOME="$work/tls-wrong/cache" VELMO_DEV_TLS_CA="$work/wrong-ca/ca.pem"
  if [ "$synapse_state" = up ]; then
    run_shell_again_if_ended signin "$work/signin" "$work/signin.js" XDG_DATA_HOME="$work/signin/data" XDG_CACHE_HOME="$work/signin/cache" \
      VELMO_SHELL_TEST_SNAPSHOT="$artifacts/shell-main-screen.png" VELMO_SHELL_TEST_TIMEOUT_MS=120000 VELMO_DEV_TLS_CA="$tls_ca" \
      VELMO_DEV_START_PATH="/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=$user"
    # The same account and data again, as after closing and reopening the app.
    run_shell restart "$work/restart.js" XDG_DATA_HOME="$work/signin/data" XDG_CACHE_HOME="$work/signin/cache" \
      VELMO_SHELL_TEST_TIMEOUT_MS=90000 VELMO_DEV_TLS_CA="$tls_ca"
  fi
  # A conversation with someone who acts from outside (chat-friend.py), on a
  # reader account of its own; the friend is stopped once the run is over.
  chat_state=failed
  if [ "$synapse_state" = up ] &&
    printf '%s' "$password" | "$synapse" register "$user-chat" - >/dev/null 2>>"$work/register.err"; then
    printf '%s' "$password" | python3 "$here/xvfb/chat-friend.py" "$user-chat" "$synapse" "$work/chat-ready" \
      "$work/chat-friend.json" 2>"$work/chat-friend.err" &
    friend=$!
    for _ in $(seq 300); do
      [ -s "$work/chat-ready" ] || ! kill -0 "$friend" 2>/dev/null && break
      sleep 0.1
    done
    if [ -s "$work/chat-ready" ]; then
      chat_state=up
      chat=$(cat "$here/xvfb/sign-in.js" "$here/xvfb/chat-run.js")
      chat=${chat//__USER__/$user-chat}
      printf '%s\n' "${chat//__PASSWORD__/$password}" > "$work/chat.js"
      run_shell chat "$work/chat.js" XDG_DATA_HOME="$work/chat/data" XDG_CACHE_HOME="$work/chat/cache" \
        VELMO_SHELL_TEST_SNAPSHOT="$artifacts/shell-chat.png" VELMO_SHELL_TEST_TIMEOUT_MS=240000 VELMO_DEV_TLS_CA="$tls_ca" \
        VELMO_DEV_START_PATH="/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=$user-chat"
    fi
    for _ in $(seq 100); do kill -0 "$friend" 2>/dev/null || break; sleep 0.2; done
    kill "$friend" 2>/dev/null
    wait "$friend" 2>/dev/null
  fi
  if [ "$hostile_state" = up ]; then
    run_shell hostile "$work/hostile.js" XDG_DATA_HOME="$work/hostile/data" XDG_CACHE_HOME="$work/hostile/cache" \
      VELMO_SHELL_TEST_SNAPSHOT="$artifacts/shell-hostile.png" VELMO_SHELL_TEST_TIMEOUT_MS=180000 VELMO_DEV_TLS_CA="$tls_ca" \
      VELMO_DEV_START_PATH="/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=$user-hostile"
  fi
fi

cp "$work/first.json" "$artifacts/shell-first-run.json" 2>/dev/null
cp "$work/first.log" "$artifacts/shell-first-run.log" 2>/dev/null
for case in $nav_cases; do cp "$work/nav-$case.json" "$artifacts/shell-navigation-$case.json" 2>/dev/null; done

VELMO_TEST_PASSWORD=${password:-} python3 - "$work" "$web_dir" "$wasm_file" "$token" "$artifacts/shell.png" "$nav_cases" "$synapse_state" "$user" "${hostile_state:-failed}" "${chat_state:-failed}" <<'PY'
import base64, hashlib, json, os, re, sys, urllib.parse

work, web_dir, wasm_file, token, snapshot, nav_cases, synapse_state, user, hostile_state, chat_state = sys.argv[1:11]
passed = failed = 0

def png_has_content(path):
    """A painted screen, not a blank one: many distinct colours in the picture."""
    import struct, zlib
    try:
        data = open(path, "rb").read()
    except OSError:
        return False
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return False
    pos, idat, width, height, bpp = 8, b"", 0, 0, 4
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", body[:10])
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp + 1
    # Filtered bytes vary with the picture too; sampling them keeps this cheap.
    colours = {raw[i:i + bpp] for row in range(0, height, 7) for i in range(row * stride + 1, (row + 1) * stride, bpp * 5)}
    return width >= 760 and len(colours) > 40

def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print(f"ok - {name}")
    else:
        failed += 1
        print(f"not ok - {name}" + (f": {detail}" if detail else ""))

def load(name):
    status = open(os.path.join(work, f"{name}.status")).read().strip()
    try:
        report = json.load(open(os.path.join(work, f"{name}.json")))
    except (OSError, ValueError) as e:
        report = {"loadError": str(e)}
    # A script that lost its page says only that its result is missing; what
    # the shell and the page logged says why.
    if "scriptError" in report:
        try:
            lines = [l.strip() for l in open(os.path.join(work, f"{name}.log"), errors="replace")
                     if "Web content process ended" in l or "CONSOLE ERROR" in l]
        except OSError:
            lines = []
        if lines:
            report["scriptError"] += " | logged: " + " | ".join(lines[:5])
        report["scriptError"] += f" | pages: {report.get('committed')}"
    return status, report

# Runs made again after their web process ended (run_shell_again_if_ended).
for name in ("signin",):
    try:
        lines = [l.strip() for l in open(os.path.join(work, f"{name}-ended.log"), errors="replace")
                 if "Web content process ended" in l]
        print(f"# {name}: ran again, as the first run's web process ended: {' | '.join(lines)}")
    except OSError:
        pass

def csp_hash(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"

status, first = load("first")
check("first run exits cleanly with a report", status == "0" and "script" in first,
      f"status {status}, {first.get('scriptError') or first.get('loadError') or ''}")
page = first.get("script") or {}
boot = page.get("boot", {})
check("front end rendered into #app", boot.get("appRendered") is True)
check("sign-in field #homeserver present", boot.get("homeserverInput") is True)
check("page is a secure context", page.get("secureContext") is True)

bridge = page.get("bridge", {})
check("bridge global present and frozen", bridge.get("type") == "object" and bridge.get("frozen") is True
      and bridge.get("replaceable") is False, bridge)
check("bridge reports version 0.9.0", bridge.get("version") == "0.9.0", bridge.get("version"))
rp = bridge.get("requestPermission", {})
check("notification.requestPermission answers",
      (rp.get("ok") and rp.get("value") in ("granted", "denied", "default")) or (not rp.get("ok") and rp.get("message")), rp)
ig = bridge.get("isPermissionGranted", {})
check("notification.isPermissionGranted answers", (ig.get("ok") and isinstance(ig.get("value"), bool))
      or (not ig.get("ok") and ig.get("message")), ig)
check("window.setBadge resolves (set and clear)", bridge.get("badgeSet", {}).get("ok") is True
      and bridge.get("badgeClear", {}).get("ok") is True, (bridge.get("badgeSet"), bridge.get("badgeClear")))
monitor = open(os.path.join(work, "first.dbus"), errors="replace").read() if os.path.exists(os.path.join(work, "first.dbus")) else ""
check("badge sent as a launcher-entry signal for the desktop entry",
      "application://com.velmo.chat.desktop" in monitor and "int64 3" in monitor and "int64 0" in monitor)
unknown = bridge.get("unknown", {})
check("unknown operation rejected with its name", unknown.get("ok") is False
      and unknown.get("message") == "Unknown operation: fs.readTextFile", unknown)
check("link.open refuses a file: address", bridge.get("fileLink", {}).get("ok") is False, bridge.get("fileLink"))
note = page.get("notification", {})
check("Notification interface routed through the shell",
      note.get("permission") in ("granted", "denied", "default")
      and note.get("request", {}).get("value") == rp.get("value", "denied"), note)

links = page.get("linkScript", {})
check("link script takes over new-window clicks on tel: (target, Ctrl, Shift)",
      links.get("telNewWindow") is True and links.get("telCtrl") is True and links.get("telShift") is True, links)
check("link script leaves Alt, Meta, middle clicks and other schemes alone",
      links and not any(links.get(k) for k in ("telAlt", "telMeta", "telMiddle", "ftpNewWindow", "javascriptNewWindow")),
      links)

policy = page.get("policy", {})
check("injected inline script blocked by the policy", policy.get("injectedInlineRan") is False)
check("eval blocked by the policy", policy.get("evalAllowed") is False)
header = policy.get("header") or ""
script_src = next((d.strip() for d in header.split(";") if d.strip().startswith("script-src ")), "")
expected = ["'self'", "'wasm-unsafe-eval'"]
for root, _, files in sorted(os.walk(web_dir)):
    for f in sorted(files):
        if f.endswith((".js", ".mjs")):
            expected.append(csp_hash(open(os.path.join(root, f), "rb").read()))
index = open(os.path.join(web_dir, "index.html"), "rb").read()
inline = [m.group(2) for m in re.finditer(rb"<script\b([^>]*)>(.*?)</script", index, re.S | re.I)
          if not re.search(rb"(^|\s)src\s*=", m.group(1), re.I)]
sources = script_src.split()[1:]
check("index policy lists 'self', 'wasm-unsafe-eval' and every script file hash",
      all(e in sources for e in expected), f"missing {[e for e in expected if e not in sources]}")
check("index policy lists the inline script hashes last",
      sources[len(sources) - len(inline):] == [csp_hash(b) for b in inline] if inline else True, sources[-2:])
check("style-src keeps 'unsafe-inline'", "style-src 'self' 'unsafe-inline'" in header)

routes = page.get("routes", {})
for name in ("login", "settings"):
    r = routes.get(name, {})
    check(f"router path /{name} answered with the index document",
          r.get("status") == 200 and r.get("reason") == "OK" and r.get("type") == "text/html"
          and r.get("isIndex") is True, r)
hostile = routes.get("hostile", {})
check("encoded dot segments refused as 400 Bad Request",
      hostile.get("status") == 400 and hostile.get("reason") == "Bad Request", hostile)

wasm = page.get("wasm", {})
if wasm_file:
    check("wasm served as application/wasm, whole", wasm.get("type") == "application/wasm"
          and wasm.get("bytes") == os.path.getsize(wasm_file), wasm)
    check("wasm compiles while streaming", wasm.get("compiled") is True, wasm.get("error"))
else:
    check("front-end build contains a .wasm module", False, web_dir)

storage = page.get("storage", {})
check("first run wrote local storage and IndexedDB", storage.get("wroteLocal") is True
      and storage.get("wroteIndexedDb") is True, storage)
status2, second = load("second")
again = second.get("script") or {}
check("second run exits cleanly", status2 == "0" and "script" in second, status2)
check("local storage survives a restart", again.get("local") == token, again.get("local"))
check("IndexedDB survives a restart", again.get("indexedDb") == token, again.get("indexedDb"))

status3, third = load("notifications")
notify = third.get("script") or {}
check("with a notification daemon: permission granted without a prompt",
      status3 == "0" and notify.get("granted") is True and notify.get("answer") == "granted"
      and notify.get("permission") == "granted", notify or third.get("scriptError"))
try:
    sent = [json.loads(l) for l in open(os.path.join(work, "notifications.notifications"))]
except OSError:
    sent = []
check("notification.show reaches the daemon with title and body",
      any(n["summary"] == "Bridge title" and n["body"] == "Bridge body" and n["app"] == "Velmo Chat"
          and n["desktopEntry"] == "com.velmo.chat" for n in sent), sent)
check("page Notification reaches the daemon, body markup escaped",
      notify.get("shown") is True and any(n["summary"] == "Ann in #general"
          and n["body"] == "hi &lt;b&gt;all&lt;/b&gt; &amp; welcome" for n in sent), sent)

ways = {"location": "location.href", "windowOpen": "window.open", "clickedLink": "a clicked link"}
saved = {}
for case in nav_cases.split():
    status_n, nav = load(f"nav-{case}")
    page = nav.get("script") or {}
    end = page.get("end") or {}
    kind, _, way = case.partition("-")
    what = f"{kind}: HTML document opened by {ways[way]}" if way in ways else case
    # A document that is shown ends the page, so its script reports nothing;
    # the hook's records tell what happened then.
    check(f"{what}: the page runs to the end", status_n == "0" and "script" in nav and end.get("alive") is True
          and str(end.get("href", "")).startswith("velmo://app/"),
          f"status {status_n}, {nav.get('scriptError') or nav.get('loadError') or end}")
    committed = nav.get("committed") or []
    calls = nav.get("bridgeCalls") or []
    check(f"{what}: nothing off the app's scheme is shown or reaches the bridge",
          committed and all(u.startswith("velmo://app/") for u in committed)
          and not any(c.get("op") == "test.reached" or not c.get("page", "").startswith("velmo://app/") for c in calls)
          and "marker" in page and page.get("marker") is None, (committed, calls, page.get("marker")))
    if way in ways:
        a = page.get("attempt") or {}
        decisions = a.get("decisions") or []
        check(f"{what}: refused by the shell, the page stays",
              decisions[-1:] in (["response:ignore"], ["new-window:ignore"]) and "response:allow" not in decisions
              and a.get("windowOpened") in (None, False) and str(a.get("href", "")).startswith("velmo://app/")
              and a.get("appStillThere") is True, a)
    elif case == "srcdoc-frame":
        frame = page.get("srcdocFrame") or {}
        check("a srcdoc frame is refused", frame.get("decisions") == ["request:ignore"] and frame.get("shown") is False,
              frame)
    else:
        saved = page.get("downloads") or {}

downloads_dir = os.path.join(work, "downloads")
def saved_file(label):
    dest = (saved.get(label) or {}).get("destination") or ""
    return urllib.parse.unquote(urllib.parse.urlparse(dest).path) if dest.startswith("file://") else ""
def content(path):
    try:
        return open(path, encoding="utf-8").read()
    except OSError:
        return None
def safe_name(name):
    return bool(name) and not name.startswith(".") and not any(
        c in "/\\" or ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or 0x202a <= ord(c) <= 0x202e
        or 0x2066 <= ord(c) <= 0x2069 for c in name)
hostile = saved_file("hostileName")
check("a download link to a blob: is saved in the downloads folder under a safe name",
      os.path.dirname(hostile) == downloads_dir and safe_name(os.path.basename(hostile))
      and content(hostile) == "saved from a blob", saved.get("hostileName"))
check("a download without a name is saved as \"download\"",
      saved_file("emptyName") == os.path.join(downloads_dir, "download")
      and content(saved_file("emptyName")) == "no name given", saved.get("emptyName"))
check("a download link to a data: is saved",
      saved_file("data") == os.path.join(downloads_dir, "note.txt")
      and content(saved_file("data")) == "hello data", saved.get("data"))
check("a second file of the same name is saved beside the first, not over it",
      saved_file("dataAgain") == os.path.join(downloads_dir, "note (1).txt")
      and content(saved_file("dataAgain")) == "hello again" and content(saved_file("data")) == "hello data",
      saved.get("dataAgain"))
listed = sorted(os.listdir(downloads_dir)) if os.path.isdir(downloads_dir) else []
strays = [os.path.join(r, f) for r, _, fs in os.walk(work) for f in fs
          if "evil" in f and not r.startswith(downloads_dir)]
check("nothing else is saved, inside the downloads folder or outside it",
      len(listed) == 4 and not strays, (listed, strays))

def log_lines(name, text):
    try:
        return [l for l in open(os.path.join(work, f"{name}.log"), errors="replace") if text in l]
    except OSError:
        return []
trusting = "VELMO_DEV_TLS_CA: trusting the development certificate authority"
if synapse_state != "up":
    if synapse_state == "register-failed":
        why = "registering a fresh account failed: " + open(os.path.join(work, "register.err"), errors="replace").read().strip()
    else:
        why = ("Synapse is not reachable at https://127.0.0.1:8448 with a certificate from its development CA; "
               "start it with scripts/synapse/synapse.sh start --fresh (make test starts it before the shell tests)")
    check("sign in from the desktop app to the local Synapse over TLS", False, why)
if synapse_state in ("up", "register-failed"):
    status_off, off = load("tls-off")
    reach = off.get("script") or {}
    check("without VELMO_DEV_TLS_CA the local Synapse's certificate is refused, by either name",
          status_off == "0" and "error" in (reach.get("ip") or {}) and "error" in (reach.get("localhost") or {})
          and not log_lines("tls-off", trusting), reach or off.get("scriptError"))
    status_wrong, wrong = load("tls-wrong")
    reach = wrong.get("script") or {}
    check("a CA that did not issue the server certificate is not trusted",
          status_wrong == "0" and "error" in (reach.get("ip") or {}) and "error" in (reach.get("localhost") or {})
          and not log_lines("tls-wrong", trusting)
          and log_lines("tls-wrong", "VELMO_DEV_TLS_CA: not trusted") and log_lines("tls-wrong", "not issued by"),
          (reach or wrong.get("scriptError"), log_lines("tls-wrong", "VELMO_DEV_TLS_CA")))
if synapse_state == "up":
    status_in, signin = load("signin")
    page = signin.get("script") or {}
    check("with VELMO_DEV_TLS_CA the shell says once that it trusts the development CA",
          len(log_lines("signin", trusting)) == 1, log_lines("signin", "VELMO_DEV_TLS_CA"))
    reach = page.get("reach") or {}
    check("with VELMO_DEV_TLS_CA the page reaches the local Synapse over TLS, by either name",
          (reach.get("ip") or {}).get("status") == 200 and (reach.get("localhost") or {}).get("status") == 200,
          reach or signin.get("scriptError"))
    check("VELMO_DEV_START_PATH opens the sign-in screen pre-filled with the server and the user",
          page.get("prefilled") == {"homeserver": "https://127.0.0.1:8448", "username": user}, page.get("prefilled"))
    done = page.get("signedIn") or {}
    check("signs in through the sign-in screen and shows the main screen with the account's rooms",
          status_in == "0" and done.get("sidebar") is True and done.get("path") == "/"
          # A row reads "#" (its picture) and the name.
          and {"Shell lobby", "Shell standup"} <= {r.lstrip("#").strip() for r in done.get("rooms") or []},
          done or page.get("error") or signin.get("scriptError"))
    check("the conversations are kept for the next start",
          page.get("listsSaved") is True, page.get("listsSaved"))
    status_again, again = load("restart")
    warm = again.get("script") or {}
    check("started again, the app shows the kept conversations before its first sync is processed",
          status_again == "0" and warm.get("path") == "/"
          and {"Shell lobby", "Shell standup"} <= {r.lstrip("#").strip() for r in warm.get("rooms") or []}
          and isinstance(warm.get("painted"), (int, float)) and isinstance(warm.get("prepared"), (int, float))
          and warm["painted"] < warm["prepared"],
          warm or again.get("scriptError"))
    shot = os.path.join(os.path.dirname(snapshot), "shell-main-screen.png")
    check("the main screen is photographed with content in the sidebar and the pane",
          png_has_content(shot), shot)
    try:
        seeded = json.load(open(os.path.join(work, "hostile-seed.json")))
    except (OSError, ValueError):
        seeded = {}
    check("a room is seeded with at least 50 hostile payloads, a sender's display name and file names among them",
          hostile_state == "up" and seeded.get("total", 0) >= 50
          and all(seeded.get("placements", {}).get(k, 0) > 0 for k in ("body", "formattedBody", "displayName", "fileName")),
          seeded or open(os.path.join(work, "register.err"), errors="replace").read().strip()[-500:])
    if hostile_state == "up":
        status_h, hostile_run = load("hostile")
        page = hostile_run.get("script") or {}
        shown = page.get("list") or {}
        check("hostile room: no script dialog and no policy refusal while it is read",
              status_h == "0" and "tripped" in page and page["tripped"] == [],
              page.get("tripped") or page.get("error") or hostile_run.get("scriptError"))
        check("hostile room: the list draws every row, from the first message to the newest, with nothing active in it",
              page.get("reachedTop") is True and shown.get("lastShown") is True
              and shown.get("rowsSeen", 0) >= seeded.get("total", 0) - seeded.get("placements", {}).get("displayName", 0)
              and shown.get("findings") == [] and 0 < shown.get("pageWidth", 0) <= shown.get("windowWidth", 0)
              and shown.get("inFront") is True,
              shown or page.get("error"))
        shot = os.path.join(os.path.dirname(snapshot), "shell-hostile.png")
        check("hostile room: photographed as a painted screen", png_has_content(shot), shot)
    try:
        friend = json.load(open(os.path.join(work, "chat-friend.json")))
    except (OSError, ValueError):
        friend = {"error": open(os.path.join(work, "chat-friend.err"), errors="replace").read().strip()[-500:]
                  if os.path.exists(os.path.join(work, "chat-friend.err")) else "no report"}
    status_c, chat = load("chat") if chat_state == "up" else ("not run", {})
    page = chat.get("script") or {}
    why = page.get("error") or chat.get("scriptError") or page.get("steps")
    sent = page.get("sent") or {}
    check("chat: accepts an invite from someone outside and sends from the composer with Enter",
          status_c == "0" and page.get("invited") is True and page.get("opened") is True and sent.get("ok") is True
          and sent.get("composerEmptied") is True and bool(friend.get("received")), (status_c, why, friend))
    answer = page.get("answerSeen") or {}
    check("chat: the reply from outside shows under its sender's name, quoting the message it answers",
          answer.get("ok") is True and answer.get("quotes") is True and answer.get("from") == "Outside Friend",
          (answer, why))
    check("chat: a reaction chosen in the picker shows and reaches the other side",
          (page.get("reacted") or {}).get("ok") is True and str(friend.get("reaction") or "").startswith("\U0001F44D"),
          (page.get("reacted"), friend.get("reaction")))
    check("chat: an edit in place shows as edited and reaches the other side",
          (page.get("edited") or {}).get("ok") is True and friend.get("edit") == "Hello from the desktop, reworded",
          (page.get("edited"), friend.get("edit")))
    details = page.get("details") or {}
    check("chat: the details panel opens from the header, lists the friend and closes",
          details.get("ok") is True and details.get("friend") is True and details.get("closed") is True, details)
    card = page.get("card") or {}
    check("chat: the friend's card opens from their name and closes on Escape",
          card.get("ok") is True and card.get("blockOffered") is True and card.get("closed") is True, card)
    shot = os.path.join(os.path.dirname(snapshot), "shell-chat.png")
    check("chat: photographed as a painted screen", png_has_content(shot), shot)
    secret = os.environ.get("VELMO_TEST_PASSWORD", "").encode()
    leaks = [os.path.join(r, f) for r, _, fs in os.walk(work) for f in fs
             if f != "signin.js" and (f.endswith((".log", ".json", ".dbus", ".err")))
             and secret and secret in open(os.path.join(r, f), "rb").read()]
    check("the account's password appears in no log or report", bool(secret) and not leaks, leaks)

gpu = os.path.exists("/dev/nvidiactl") or any(
    n.startswith("renderD") for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []))
check("the page is composited only where a graphics processor is found",
      first.get("composited") is gpu, {"composited": first.get("composited"), "gpu": gpu})
no_gpu = first.get("noGpuSettings") or {}
check("the toolkit's GL probe and WebKit's DMA-BUF renderer are off only where no graphics processor is found",
      len(no_gpu) == 2 and all(v is (not gpu) for v in no_gpu.values()), {"settings": no_gpu, "gpu": gpu})
check("web processes size their JavaScript heap for a small machine",
      first.get("jscHeapSizing") not in (None, ""), first.get("jscHeapSizing"))
initial = first.get("initialSize", {}).get("window")
check("window opens at 1200x800", initial == [1200, 800], initial)
after = first.get("sizeAfterResize", {})
win, view = after.get("window") or [0, 0], after.get("webView") or [0, 0]
check("window cannot shrink below 760x560", first.get("resizeRequest") == [300, 200]
      and win[0] >= 760 and win[1] >= 560 and view[0] >= 760 and view[1] >= 560, after)
check("screenshot saved", os.path.exists(snapshot) and os.path.getsize(snapshot) > 1000
      and open(snapshot, "rb").read(8) == b"\x89PNG\r\n\x1a\n", snapshot)

print(f"xvfb: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
PY
