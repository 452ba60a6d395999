/*
 * Keeps three scripts as raw string literals for the shell to inject. Only the bridge script is a
 * template: bridge_script fills its @HANDLER@, @GLOBAL@ and @VERSION@ markers with the message
 * handler's name, the global's name and the given version. The notification and link scripts
 * return at once unless window.__velmoShell exists, which is the name kBridgeGlobal holds, so they
 * must run after the bridge script in the same page. Through that global, invoke sends {op, args}
 * to the handler as one JSON string and parses a string reply as JSON.
 */
#include "page_scripts.hpp"

namespace velmo {

namespace {

// The handler is captured once, at document start, so page code that later
// replaces window.webkit cannot redirect the shell's own scripts.
constexpr std::string_view kBridgeTemplate = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.@HANDLER@;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const asError = (reason) =>
    reason instanceof Error ? reason : new Error(typeof reason === 'string' ? reason : String(reason));
  const invoke = (op, args) => {
    let message;
    try {
      message = JSON.stringify({ op: String(op), args: args === undefined ? null : args });
    } catch (e) {
      return Promise.reject(new Error('Arguments cannot be sent to the shell'));
    }
    return Promise.resolve(post(message)).then(
      (reply) => (typeof reply === 'string' ? JSON.parse(reply) : reply),
      (reason) => Promise.reject(asError(reason)),
    );
  };
  Object.defineProperty(window, '@GLOBAL@', {
    value: Object.freeze({ invoke, version: '@VERSION@' }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// Notification.permission must be synchronous, so the answer is cached: it
// starts at "default", is refreshed from the service at start, and follows
// every requestPermission() answer. A missing service reads as "denied".
constexpr std::string_view kNotificationScript = R"JS((() => {
  'use strict';
  const shell = window.__velmoShell;
  if (!shell) return;
  let permission = 'default';
  shell.invoke('notification.isPermissionGranted').then(
    (granted) => { permission = granted ? 'granted' : 'default'; },
    () => { permission = 'denied'; },
  );
  class ShellNotification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError('Notification needs a title');
      const opts = options || {};
      this.title = String(title);
      this.body = opts.body === undefined ? '' : String(opts.body);
      this.tag = opts.tag === undefined ? '' : String(opts.tag);
      this.data = opts.data === undefined ? null : opts.data;
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      shell.invoke('notification.show', { title: this.title, body: this.body }).then(
        () => this._fire('show'),
        () => this._fire('error'),
      );
    }
    _fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    close() {}
    static get permission() { return permission; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      const answer = shell.invoke('notification.requestPermission').then(
        (value) => (value === 'granted' || value === 'denied' ? value : 'default'),
        () => 'denied',
      ).then((value) => {
        permission = value;
        if (typeof callback === 'function') callback(value);
        return value;
      });
      return answer;
    }
  }
  Object.defineProperty(window, 'Notification', { value: ShellNotification, writable: true, configurable: true });
})();
)JS";

// Listens on the window in the bubbling phase, so it runs after the page's
// own handlers and leaves alone every click they already handled.
constexpr std::string_view kLinkScript = R"JS((() => {
  'use strict';
  const shell = window.__velmoShell;
  if (!shell) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target;
    const link = start && typeof start.closest === 'function' ? start.closest('a') : null;
    if (!link || typeof link.href !== 'string' || link.href === '') return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let scheme;
    try { scheme = new URL(link.href).protocol.toLowerCase(); } catch (e) { return; }
    if (!schemes.includes(scheme)) return;
    event.preventDefault();
    shell.invoke('link.open', { url: link.href }).catch(() => {});
  }, false);
})();
)JS";

// Searching resumes just past the inserted text, so replacement text that itself contains from is
// never rescanned: replacing "@A@" with "x@A@" in "@A@" gives "x@A@" in one pass, because the next
// search starts at offset 4, past the end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Each marker is replaced wherever it appears. The version lands between single quotes in a script
// string literal and is inserted as given, with no escaping; the other two values are compile-time
// constants from page_scripts.hpp.
std::string bridge_script(std::string_view version) {
    // Works on a copy, so the constant template stays intact for later calls.
    std::string script(kBridgeTemplate);
    replace_all(script, "@HANDLER@", kBridgeHandlerName);
    replace_all(script, "@GLOBAL@", kBridgeGlobal);
    replace_all(script, "@VERSION@", version);
    return script;
}

// Neither script needs substitution, so the views point at the literals themselves, which last for
// the whole program.
std::string_view notification_script() { return kNotificationScript; }
// The script acts only on a plain left click, without meta or alt, that would open a new window
// (target _blank, or ctrl or shift held) on one of the four schemes; every other click is left to
// the engine.
std::string_view link_script() { return kLinkScript; }

}  // namespace velmo
