/*
 * Builds the JavaScript that joins a web page to the native side, as text only; nothing is run
 * here. In the page's script, invoke numbers a request, keeps its promise callbacks in a map and
 * sends the text as a window event. The isolated script catches that event, posts the message to
 * the WebKit handler and sends the answer back as a second event under the same number, which
 * settles the promise. Both scripts splice in the same sender text inside their own function,
 * ahead of its first call. The key-noting script stands apart from this exchange.
 */
#include "bridge_js.hpp"

#include "base/json/value.hpp"

namespace shell::gtk {
namespace {

// Both worlds hand their texts over as the detail of a CustomEvent on the window. One event
// object is dispatched again and again, its detail set anew each time: building an event and
// its wrapper in each world costs more than the dispatch. An event sent while the last one is
// still being dispatched (a listener that calls invoke) gets an object of its own.
constexpr const char* kSenderJs = R"JS(
  const sender = (type) => {
    const event = new CustomEvent(type, { detail: '' });
    const reuse = typeof event.initCustomEvent === 'function';
    let busy = false;
    return (text) => {
      if (busy || !reuse) {
        window.dispatchEvent(new CustomEvent(type, { detail: text }));
        return;
      }
      busy = true;
      try {
        event.initCustomEvent(type, false, false, text);
        window.dispatchEvent(event);
      } finally {
        busy = false;
      }
    };
  };
)JS";

}  // namespace

// Splits at the first line break only, so the message may hold more of them: "7\ncping\n{}" gives
// the id "7" and the message "cping\n{}". The id must be 1 to 16 digits, enough for the largest
// integer a JavaScript number counts exactly. A request that fails these checks is dropped without
// a reply, so the format here and in the page's invoke must change together.
std::string isolated_bridge_script() {
  // The raw literals hand '\n' to JavaScript as an escape; in an ordinary literal it would become
  // a real line break inside a quoted string, a syntax error. WebKit's own failure is wrapped as
  // 'e' plus a JSON string, since the page parses the body of an error reply as JSON: the text
  // timeout travels as e"timeout".
  return R"JS((() => {
  if (window !== window.top) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.tovra;
  if (!handler) return;
)JS" + std::string(kSenderJs) + R"JS(
  // A request is "{id}\n{message}": the message (see invoke in the page's bridge) goes to the
  // native side as one string, untouched; the reply is routed back by the id. The
  // native side answers with a rejection whose message is "\x01" and the reply (a plain string
  // travels faster than a value); a value is a reply as it stands, and any other rejection is
  // WebKit's own failure.
  const send = sender('__tovra_ipc_reply');
  window.addEventListener('__tovra_ipc_request', (e) => {
    const s = e.detail;
    if (typeof s !== 'string') return;
    const nl = s.indexOf('\n');
    if (nl < 1 || nl > 16) return;
    const id = s.slice(0, nl);
    if (!/^[0-9]+$/.test(id)) return;
    const reply = (r) => send(id + '\n' + r);
    handler.postMessage(s.slice(nl + 1)).then((r) => reply(String(r)), (err) => {
      const m = err && err.message;
      if (typeof m === 'string' && m.charCodeAt(0) === 1) reply(m.slice(1));
      else reply('e' + JSON.stringify(String(m || err)));
    });
  });
})();)JS";
}

// Returns a literal, so the caller frees nothing. The click is noted in the capture phase, before
// the page's handlers can stop it. Reading keeps keys from the later of the click and five seconds
// ago: with a click at 10000 and keys at 9900 and 10100, a read at 12000 gives only the second,
// and a read at 16000 neither. Before a first click the limit is Infinity, so no key passes. Each
// read empties the list. Spreading e.key counts code points, so one emoji counts as a character
// while "Enter" does not.
const char* keys_since_click_script() {
  // Bubbling on the window, after the page's own handlers: a key the page used (prevented, or
  // typed into a field) is not noted. A key counts by when it was pressed, not when the page saw
  // it: on a busy page the keys typed right behind a click can reach it before the click does.
  // Only the last few seconds count: a hand-over asks right after the click that began it.
  return R"JS((() => {
  if (window.__tovraKeysSinceClick) return;
  const kKeepMs = 5000;
  let typed = [];
  let clickedAt = Infinity;
  addEventListener('pointerdown', (e) => { clickedAt = e.timeStamp; }, true);
  addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
    typed = typed.filter((k) => k.at >= e.timeStamp - kKeepMs);
    const t = e.target;
    if (t instanceof HTMLElement && (t.isContentEditable || t instanceof HTMLInputElement ||
        t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement)) return;
    if (e.defaultPrevented) return;
    if (e.key === 'Backspace') { typed.pop(); return; }
    if ([...e.key].length !== 1) return;
    typed.push({ key: e.key, at: e.timeStamp });
  });
  // A page of the application gives back what went into its own editors for the new window
  // (`__tovraTakeBackTyped`): those keys join the others in the order they were pressed.
  Object.defineProperty(window, '__tovraKeysSinceClick', { value: () => {
    const after = Math.max(clickedAt, performance.now() - kKeepMs);
    let keys = typed.filter((k) => k.at >= after);
    typed = [];
    const back = typeof window.__tovraTakeBackTyped === 'function' ? window.__tovraTakeBackTyped(after) : [];
    if (Array.isArray(back)) {
      keys = keys.concat(back.filter((k) => k && typeof k.key === 'string' && typeof k.at === 'number'));
    }
    return keys.sort((a, b) => a.at - b.at).map((k) => k.key).join('');
  } });
})();)JS";
}

// The label does more than name the window: deliver compares it with a record's target for
// listeners that asked for their own window only, so it must match the name used in those targets.
// deliver walks a copy of the listeners, so a handler may add or remove some meanwhile, and it
// rethrows a handler's error from a timer so that the remaining handlers still run.
std::string page_bridge_script(std::string_view webview_label, bool intercept_external_links) {
  // The label goes through a JSON value to land in the script as a quoted literal: main becomes
  // const LABEL = "main"; where the bare text would be read as an identifier. Both constants sit
  // inside the function opened here, which the text appended below closes, so they don't become
  // globals.
  std::string script =
      "(() => {\nconst LABEL = " + base::json::Value(webview_label).to_string() +
      ";\nconst INTERCEPT_LINKS = " + (intercept_external_links ? "true" : "false") + ";\n";
  // A first invoke('ping') sends "1\ncping\n{}"; with the bytes 1 and 2 as arguments it sends
  // "1\n" and ["ping",null,"AQI=",null]. The reply "1\nj5" resolves to 5, "1\nj" to undefined, and
  // "1\nbAQI=" to a buffer of those two bytes; other tags reject. The pending entry goes in before
  // the send and comes out before settling, so a repeated reply finds nothing. Base64 works in
  // blocks of 0x8000 because apply passes each byte as an argument, and engines limit their
  // number.
  script += R"JS(
  if (window.__TOVRA__) return;
  let seq = 0;
  let nextListener = 1;
)JS" + std::string(kSenderJs) + R"JS(
  const send = sender('__tovra_ipc_request');
  const pending = new Map();
  const listeners = new Map();

  // Uint8Array.fromBase64 and toBase64 convert natively where the engine has them; the loops
  // are the fallback.
  const toBase64 = (u8) => {
    if (typeof u8.toBase64 === 'function') return u8.toBase64();
    let s = '';
    for (let i = 0; i < u8.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    }
    return btoa(s);
  };
  const fromBase64 = (b64) => {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(b64).buffer;
    const s = atob(b64);
    const u8 = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) u8[i] = s.charCodeAt(i);
    return u8.buffer;
  };
  const replacer = (_k, v) => {
    if (v instanceof Map) return Object.fromEntries(v);
    if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v));
    if (ArrayBuffer.isView(v)) return Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    return v;
  };

  window.addEventListener('__tovra_ipc_reply', (e) => {
    const s = e.detail;
    if (typeof s !== 'string') return;
    const nl = s.indexOf('\n');
    const p = pending.get(Number(s.slice(0, nl)));
    if (!p) return;
    pending.delete(Number(s.slice(0, nl)));
    const tag = s.charAt(nl + 1);
    const body = s.slice(nl + 2);
    try {
      if (tag === 'j') p.resolve(body === '' ? undefined : JSON.parse(body));
      else if (tag === 'b') p.resolve(fromBase64(body));
      else p.reject(JSON.parse(body));
    } catch (err) { p.reject(String(err)); }
  });

  // The message is "c{command}\n{args JSON}" for a command with JSON arguments and a name
  // without a line break; otherwise [command, args JSON, bytes as Base64, headers JSON] as
  // JSON, each absent one null.
  const invoke = (command, args, options) => new Promise((resolve, reject) => {
    const id = ++seq;
    let a = null, b = null, h = null;
    try {
      if (args instanceof ArrayBuffer) b = toBase64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args)) b = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else a = JSON.stringify(args === undefined ? {} : args, replacer);
      if (options && options.headers) h = JSON.stringify(Object.fromEntries(
          options.headers instanceof Headers ? options.headers.entries() : Object.entries(options.headers)));
    } catch (err) { reject(String(err)); return; }
    const name = String(command);
    pending.set(id, { resolve, reject });
    if (typeof a === 'string' && h === null && name.indexOf('\n') < 0) {
      send(id + '\nc' + name + '\n' + a);
    } else {
      send(id + '\n' + JSON.stringify([name, a, b, h]));
    }
  });

  // The handler takes events from now on; the shell says whether this window may subscribe at
  // all (its permission table), and a refusal removes it again.
  const listen = (event, handler, options) => {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler, windowOnly: !!(options && options.window) });
    const unlisten = () => { listeners.delete(id); };
    return invoke('plugin:event|listen', { event: String(event) })
        .then(() => unlisten, (err) => { unlisten(); throw err; });
  };
  const once = (event, handler, options) => {
    let off = null;
    return listen(event, (e) => { if (off) off(); handler(e); }, options).then((u) => (off = u));
  };
  const deliver = (record) => {
    for (const l of Array.from(listeners.values())) {
      if (l.event !== record.event) continue;
      if (l.windowOnly && record.target !== LABEL) continue;
      try { l.handler({ event: record.event, id: record.id, payload: record.payload }); }
      catch (err) { setTimeout(() => { throw err; }); }
    }
  };
  const win = (name, args) => invoke('plugin:window|' + name, args || {});

  const api = Object.freeze({
    label: LABEL,
    invoke,
    listen,
    once,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }),
    emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload: payload === undefined ? null : payload }),
    convertFileSrc: (path, protocol) => (protocol || 'asset') + '://localhost/' + encodeURIComponent(path),
    window: Object.freeze({
      label: LABEL,
      close: () => win('close'),
      destroy: () => win('destroy'),
      minimize: () => win('minimize'),
      maximize: () => win('maximize'),
      unmaximize: () => win('unmaximize'),
      toggleMaximize: () => win('toggle_maximize'),
      isMaximized: () => win('is_maximized'),
      isFocused: () => win('is_focused'),
      isVisible: () => win('is_visible'),
      show: () => win('show'),
      hide: () => win('hide'),
      setFocus: () => win('set_focus'),
      startDragging: () => win('start_dragging'),
      title: () => win('title'),
      setTitle: (value) => win('set_title', { value }),
      innerSize: () => win('inner_size'),
      scaleFactor: () => win('scale_factor'),
    }),
    __deliver: deliver,
  });
  Object.defineProperty(window, '__TOVRA__', { value: api, writable: false, configurable: false });

  if (INTERCEPT_LINKS) {
    window.addEventListener('click', (e) => {
      if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
      const path = e.composedPath ? e.composedPath() : [];
      const a = path.find((n) => n instanceof HTMLAnchorElement && n.href);
      if (!a) return;
      if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
      let url;
      try { url = new URL(a.href, location.href); } catch (_) { return; }
      if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
      e.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
    });
  }
})();
)JS";
  // With interception on, a plain click on an ordinary link still navigates; only target _blank,
  // Ctrl or Shift sends the address to the opener command. The default is cancelled after the last
  // check, so a link with another scheme keeps its normal behaviour. The composed path also finds
  // a link inside an open shadow tree, where the event's target would be the host element.
  return script;
}

}  // namespace shell::gtk
