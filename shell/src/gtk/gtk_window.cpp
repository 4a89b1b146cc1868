/*
 * Runs one GTK toplevel that holds a WebKit webview below an optional menu bar, and carries what
 * passes between the window system, the page and the application. create() builds the widgets and
 * connects the signals, whose plain callbacks cast their user data back to the window and forward
 * to its on_ methods. Those refresh cached state such as geometry and focus, then hand events to
 * the window's listeners first and to the application after them. A page's call arrives as a
 * script message, is decoded and dispatched, and its answer returns either straight from the
 * signal handler or through the page outbox shared with other threads. Once on_destroy has cleared
 * the window and webview pointers, operations guarded by ready() fail instead of touching GTK.
 */
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/json/value.hpp"
#include "bridge_js.hpp"
#include "gtk_app.hpp"
#include "shell/api/url_util.hpp"

// Last: Xlib's macros would clash with the names of the headers above.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status
#undef Success
#undef True
#undef False
#undef Always
#endif

namespace shell::gtk {
namespace {

// TRUE stops GTK's default handling, which would destroy the window; FALSE lets the close go on.
gboolean delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
  return static_cast<GtkShellWindow*>(self)->on_delete();
}
void destroy_cb(GtkWidget*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_destroy();
}
// Like the state and focus callbacks below, this one only observes: FALSE lets GTK's own handler
// run, which the toplevel needs to keep its size, state and focus right.
gboolean configure_cb(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_configure();
  return FALSE;
}
gboolean window_state_cb(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_window_state(e->new_window_state);
  return FALSE;
}
gboolean focus_in_cb(GtkWidget*, GdkEventFocus*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_focus(true);
  return FALSE;
}
gboolean focus_out_cb(GtkWidget*, GdkEventFocus*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_focus(false);
  return FALSE;
}
// Serves presses and releases alike. TRUE ends the event here, before the focused webview sees it.
gboolean key_cb(GtkWidget*, GdkEventKey* e, gpointer self) {
  return static_cast<GtkShellWindow*>(self)->on_key(*e);
}
void scale_cb(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_scale_changed();
}
gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                          gpointer self) {
  return static_cast<GtkShellWindow*>(self)->on_decide_policy(d, t);
}
// TRUE tells WebKit that the reply will be given, possibly after this handler has returned;
// on_script_message takes its own reference to `reply` for that.
gboolean script_message_cb(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_script_message(value, reply);
  return TRUE;
}
// Redirects and commits are not reported. WebKit ends a failed load with the finished event too,
// so "finished" does not mean that the page loaded well.
void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<GtkShellWindow*>(self)->on_page_load(
      PageLoad{uri ? uri : "", event == WEBKIT_LOAD_FINISHED});
}
// Lets the window's handler put its own page in place of WebKit's error page. Without such a page
// FALSE leaves WebKit to show its own. The replacement is loaded under the failing address, so the
// webview still reports that address.
gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer self) {
  // A load given up for another (a new navigation, a download, a refused policy) is no failure.
  if (error && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                g_error_matches(error, WEBKIT_POLICY_ERROR,
                                WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))) {
    return FALSE;
  }
  const std::string url = failing_uri ? failing_uri : "";
  auto* window = static_cast<GtkShellWindow*>(self);
  LoadFailure failure{url, error && error->message ? error->message : ""};
  // The TLS signal comes before this one for the same load and leaves the address behind; the
  // error's domain covers TLS failures that did not pass through it. The note is then cleared, so
  // it marks one failure only.
  failure.certificate_refused =
      window->refused_certificate_url == url || (error && error->domain == G_TLS_ERROR);
  window->refused_certificate_url.clear();
  auto page = window->on_load_failed(failure);
  if (!page) return FALSE;
  webkit_web_view_load_alternate_html(view, page->c_str(), url.c_str(), url.c_str());
  return TRUE;
}
// A certificate the webview does not trust: no exception is made here, the load fails as usual
// and its failure says the certificate was refused.
gboolean load_failed_tls_cb(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                            GTlsCertificateFlags, gpointer self) {
  static_cast<GtkShellWindow*>(self)->refused_certificate_url = failing_uri ? failing_uri : "";
  return FALSE;
}
// Every request is answered here: granted when the window's handler allows it, else refused.
// A page that draws its own tooltips: the web view's tooltip query ends here, so the toolkit
// shows none.
gboolean no_toolkit_tooltip_cb(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
  // The webview's class handler would run after this one even with FALSE returned, so the emission
  // itself has to be stopped. FALSE then means that there is no tooltip to show.
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

// Turns WebKit's request into the shell's terms and settles it at once. Requests other than media
// ones keep the default kind. on_permission() is false when the window has no handler, so such a
// window refuses everything.
gboolean permission_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  PermissionRequest asked;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A screen capture is also a user-media request to WebKit, so this is tested inside that case;
    // audio and video are filled in only for real devices.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      asked.kind = PermissionRequest::Kind::DisplayCapture;
    } else {
      asked.kind = PermissionRequest::Kind::UserMedia;
      asked.audio = webkit_user_media_permission_is_for_audio_device(media);
      asked.video = webkit_user_media_permission_is_for_video_device(media);
    }
  }
  const char* uri = webkit_web_view_get_uri(view);
  asked.url = uri ? uri : "";
  if (static_cast<GtkShellWindow*>(self)->on_permission(asked)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}
GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // Pages never get windows of their own; new-window requests go through the policy.
  return nullptr;
}

// A reply to the bridge starts with this byte, so that the bridge tells our answers from the
// rejections WebKit makes itself.
constexpr char kReplyMarker = '\x01';

// True when `text` is UTF-8 without NUL bytes: what a reply's message may hold, since WebKit
// takes it as a C string and turns text that is not UTF-8 into nothing.
bool is_message_text(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Tests eight bytes at once. A byte of 0x80 or more shows its high bit in `w` itself, and (w -
  // kOnes) & ~w raises the high bit for a zero byte: 0x00 - 0x01 gives 0xFF, while 'A' gives 0x41
  // - 0x01 = 0x40 and stays clear. A hit only sends the text to the byte loop below, which
  // decides.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t w;
      // Copied because `s + i` need not be aligned for a 64-bit read. Byte order does not matter,
      // as the test treats the bytes alike.
      std::memcpy(&w, s + i, 8);
      // Eight bytes of ASCII, none of them zero.
      if (((w | ((w - kOnes) & ~w)) & kHighs) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c == 0) return false;
      ++i;
      continue;
    }
    // `min` is the smallest code point that needs `len` bytes, which refuses overlong forms: C0 80
    // decodes to 0, below 0x80. E2 82 AC goes 0x2, 0x82, 0x20AC; that is at least 0x800, so it
    // passes.
    std::size_t len;
    std::uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes would be read.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Besides overlong forms, this refuses values past the last code point and the UTF-16
    // surrogates, neither of which UTF-8 may encode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Hands an answer's text (marker, tag, body) to the page. A reply's message is a plain string
// that WebKit copies to the web process as it stands; a reply's value is first serialised by
// JavaScriptCore on this thread, which takes twice as long for the smallest answer and about
// 0.5 ms more for a 300 KB one. So every text that can travel as the message does, and the
// bridge takes the rejection that carries the marker as the answer.
void send_reply(JSCContext* context, WebKitScriptMessageReply* reply, const std::string& text) {
  if (is_message_text(text)) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    return;
  }
  // From counted UTF-8 bytes JavaScriptCore makes a one-byte string when the text allows
  // it; from a C string it makes a two-byte one, which costs about ten times as much to
  // build and twice as much to copy to the page (milliseconds per MiB on the main loop).
  GBytes* bytes = g_bytes_new_static(text.data() + 1, text.size() - 1);
  // `bytes` borrows the storage of `text` past the marker, so `text` must outlive it and must hold
  // at least the marker. A value reply needs no marker: only a rejection has to be told from
  // WebKit's own.
  JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

// How long after a call's dispatch the main thread waits for an answer given on another thread
// before it returns to the main loop. A command that answers from memory does so a few
// microseconds after its start on a worker; its answer then goes out from the signal handler,
// without a wake of the main loop and a round of its sources. The main thread waits only while
// the last answer given on another thread came within this time, so commands that take longer
// do not keep it. On a busy machine a worker often takes a few tens of microseconds to pick
// the call up; a wait that ends before it does sends the answer through the main loop, whose
// wake then costs far more than the rest of the wait would have.
constexpr auto kQuickAnswerWait = std::chrono::microseconds(100);

// The hand-over of one call's answer from the thread that gives it to the main thread, while
// the main thread is still in the call's dispatch or waiting after it. The answer itself waits
// in the application's page outbox, behind what other threads sent before it.
struct AnswerHandoff {
  // The state leaves kOpen once. A worker moves it to kReady and the main thread to kClosed, and
  // whichever gets there first settles who sends the answer.
  enum : int { kOpen, kReady, kClosed };
  std::atomic<int> state{kOpen};  // kReady: the answer is in the outbox, the main thread sends it
  // Set just before the dispatch, so a worker that answers the call can measure how long it took.
  std::chrono::steady_clock::time_point dispatched{};
};

// Tells the processor that this is a spin wait, which eases the load on a sibling hardware thread.
// On other architectures it does nothing and the loop simply spins.
void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Called on the main thread once the call's dispatch has returned: sends the answer (and what
// waits before it) if it is there or comes within the wait, else leaves it to the main loop.
void take_quick_answer(AnswerHandoff& handoff, PageOutbox& outbox, bool wait) {
  // Without `wait` the state is looked at just once, below. With it, the clock is read only every
  // sixteenth round, since reading it costs more than looking at the state.
  if (wait) {
    const auto until = handoff.dispatched + kQuickAnswerWait;
    for (int round = 1; handoff.state.load(std::memory_order_acquire) == AnswerHandoff::kOpen;
         ++round) {
      cpu_pause();
      if (round % 16 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
  }
  // The exchange settles the race with the worker. If the state was still open it is now closed,
  // and the worker, whose own exchange then fails, wakes the main loop. If the exchange fails,
  // `state` holds what was found: kReady means the answer is in the outbox and is drained here,
  // kClosed that it was already sent during the dispatch.
  int state = AnswerHandoff::kOpen;
  if (handoff.state.compare_exchange_strong(state, AnswerHandoff::kClosed,
                                            std::memory_order_acq_rel)) {
    return;
  }
  if (state == AnswerHandoff::kReady) outbox.drain();
}

// The bridge's message (see bridge_js.cpp): "c{command}\n{args JSON}", or a JSON array
// [command, args JSON, bytes as Base64, headers JSON] in which a member that is not a string
// reads as absent.
struct BridgeMessage {
  // Empty when the message could not be read; on_script_message rejects such a call.
  std::string command;
  std::optional<std::string> args, bytes, headers;
};

// Tells the two forms apart by the first byte, as a JSON array cannot start with 'c'. The text
// "cfoo\n{}" has its newline at index 4, so the command is the 3 characters from index 1, "foo",
// and the arguments are "{}". A short form without a newline yields an empty command.
BridgeMessage read_bridge_message(JSCValue* value) {
  BridgeMessage m;
  if (!value || !jsc_value_is_string(value)) return m;
  // Taken as counted bytes, not as a C string, so a NUL in the text does not cut it short.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  std::string_view text(data ? data : "", data ? size : 0);
  if (text.starts_with('c')) {
    // The common call: its arguments' text is taken as it stands, parsed once, later.
    std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) {
      m.command = text.substr(1, nl - 1);
      m.args = std::string(text.substr(nl + 1));
    }
    // `text` points into `bytes`, so it may be released only now that the command and arguments
    // have been copied.
    g_bytes_unref(bytes);
    return m;
  }
  auto parsed = base::json::parse(text);
  if (bytes) g_bytes_unref(bytes);
  base::json::Array* fields = parsed ? parsed->as_array() : nullptr;
  // Anything but an array of exactly four members counts as unreadable and leaves the command
  // empty.
  if (!fields || fields->size() != 4) return m;
  auto member = [&](std::size_t i) -> std::optional<std::string> {
    const auto* s = (*fields)[i].as_string();
    if (!s) return std::nullopt;
    return s->str();
  };
  m.command = member(0).value_or(std::string());
  m.args = member(1);
  m.bytes = member(2);
  m.headers = member(3);
  return m;
}

// Adds a script that runs in the top frame only, before the page's own scripts. With a null
// `world` it shares the page's globals; with a name it runs in an isolated world, whose variables
// the page's scripts do not see. The content manager keeps its own reference, so ours is dropped.
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, WindowOptions options)
    : app_(app), options_(std::move(options)) {}

// `window_` is null here when on_destroy has run or create() never did; then only the content
// manager's reference is left to drop. Otherwise the handlers must be cut before the widget is
// destroyed: the destroy signal would call on_destroy, whose shared_from_this() throws once the
// last owner is gone.
GtkShellWindow::~GtkShellWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_, this);
    if (webview_) g_signal_handlers_disconnect_by_data(webview_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_manager_) g_object_unref(content_manager_);
}

std::string GtkShellWindow::resolve_url(const WindowUrl& url) const {
  return url.kind == WindowUrl::Kind::App ? app_page_url(app_.config().app_scheme, url.value)
                                          : url.value;
}

// The order matters to GTK: screen and visual are set before the window is realised, handlers are
// connected before the first load, and the window is shown last. The one failure is that of
// registering the IPC handler; `window_` is set by then and is left for the destructor to destroy.
Result<void> GtkShellWindow::create() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Screen 0 leaves the window on GTK's default screen, and so does a number for which no screen
  // is found.
  if (options_.x_screen != 0) {
    if (GdkScreen* screen = other_x_screen(options_.x_screen)) gtk_window_set_screen(window_, screen);
  }
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<gint>(options_.inner_size.width),
                              static_cast<gint>(options_.inner_size.height));
  // The mask names the limits that were given. GTK ignores fields whose bit is absent, so the
  // zeros left in `hints` do not become limits.
  GdkGeometry hints{};
  int mask = 0;
  if (options_.min_inner_size) {
    hints.min_width = static_cast<gint>(options_.min_inner_size->width);
    hints.min_height = static_cast<gint>(options_.min_inner_size->height);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (options_.max_inner_size) {
    hints.max_width = static_cast<gint>(options_.max_inner_size->width);
    hints.max_height = static_cast<gint>(options_.max_inner_size->height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask)
    gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window_, options_.resizable);
  gtk_window_set_decorated(window_, options_.decorations);
  gtk_window_set_keep_above(window_, options_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, options_.skip_taskbar);
  // Transparency takes a visual with an alpha channel, which the screen may not have; the window
  // then keeps its normal visual. Being app-paintable keeps GTK from drawing the theme's
  // background, and the webview's own background is cleared further down.
  if (options_.transparent) {
    GdkScreen* screen = gtk_window_get_screen(window_);
    if (GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr) {
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, options_.focused);
  if (!options_.parent.empty()) {
    // The cast relies on the application's windows all being of this class, as its window map
    // holds no other. An unknown label leaves the window without a parent.
    if (auto parent = std::static_pointer_cast<GtkShellWindow>(app_.window(options_.parent))) {
      gtk_window_set_transient_for(window_, parent->gtk_window());
    }
  }
  if (options_.position) {
    gtk_window_move(window_, options_.position->x, options_.position->y);
  } else if (options_.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  // Runs after the options' size and position so that saved geometry replaces them. The size is
  // set as the default one even for a maximized window, which gives it something to return to when
  // it is unmaximized.
  if (app_.window_state().restores_on_build(options_.label)) {
    if (auto saved = app_.window_state().get(options_.label)) {
      // Back where it was, unless its monitor is gone or it would now lie off screen.
      auto monitors = app_.monitors();
      auto g = fit_to_monitors(*saved, monitors);
      gtk_window_set_default_size(window_, static_cast<gint>(g.size.width),
                                  static_cast<gint>(g.size.height));
      gtk_window_move(window_, g.position.x, g.position.y);
      if (g.maximized) gtk_window_maximize(window_);
      if (g.fullscreen) gtk_window_fullscreen(window_);
    }
  }
  // These add to the saved state: a window saved as normal still opens maximized when its options
  // ask for it.
  if (options_.maximized) gtk_window_maximize(window_);
  if (options_.fullscreen) gtk_window_fullscreen(window_);

  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accel_group_);
  g_object_unref(accel_group_);  // the window holds it

  // This reference is the window's own and lasts until the destructor. The webview, made later,
  // takes another.
  content_manager_ = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_manager_, kIpcHandler, kIpcWorld)) {
    return fail("build window " + options_.label + ": cannot register the IPC handler");
  }
  // The detail after "::" must be the name registered above, or no message arrives. None can slip
  // in between the two steps, as no webview uses the manager yet.
  g_signal_connect(content_manager_, "script-message-with-reply-received::tovra",
                   G_CALLBACK(script_message_cb), this);
  // The isolated half of the bridge goes into its own world, the rest into the page's. Scripts run
  // in the order they are added, so the window's init scripts come last and find the page bridge
  // in place.
  add_script(content_manager_, isolated_bridge_script(), kIpcWorld);
  add_script(content_manager_,
             page_bridge_script(options_.label, options_.intercept_external_links), nullptr);
  add_script(content_manager_, keys_since_click_script(), nullptr);
  for (const auto& s : options_.init_scripts) add_script(content_manager_, s, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!options_.gpu_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (!options_.user_agent.empty()) {
    webkit_settings_set_user_agent(settings, options_.user_agent.c_str());
  }
  // The context, content manager and ephemeral flag can only be set while the webview is
  // constructed, hence g_object_new instead of setters. The new widget's floating reference is
  // taken by the box it is packed into, so `webview_` itself owns nothing.
  webview_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", app_.context(), "user-content-manager", content_manager_,
      "settings", settings, "is-ephemeral", options_.ephemeral ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (options_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview_, &clear);
  }
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(webview_, "create", G_CALLBACK(create_cb), this);
  g_signal_connect(webview_, "permission-request", G_CALLBACK(permission_cb), this);
  if (options_.page_tooltips) {
    g_signal_connect(webview_, "query-tooltip", G_CALLBACK(no_toolkit_tooltip_cb), nullptr);
  }
  if (options_.on_page_load) {
    g_signal_connect(webview_, "load-changed", G_CALLBACK(load_changed_cb), this);
  }
  // Without a handler neither signal is connected, and WebKit shows its own error page.
  if (options_.on_load_failed) {
    g_signal_connect(webview_, "load-failed", G_CALLBACK(load_failed_cb), this);
    g_signal_connect(webview_, "load-failed-with-tls-errors", G_CALLBACK(load_failed_tls_cb),
                     this);
  }

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (options_.menu_bar && !app_.app_menu().items.empty()) {
    menubar_ = app_.build_menu_shell(app_.app_menu().items, true, accel_group_);
    gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box_), GTK_WIDGET(webview_), TRUE, TRUE, 0);
  // Must follow the building of the bar: with `menubar_` set, this leaves the shortcuts to the
  // bar's items.
  install_menu_shortcuts(app_.app_menu());
  gtk_container_add(GTK_CONTAINER(window_), box_);

  // The window's handlers all carry `this` as data, which lets on_destroy and the destructor
  // remove them in one call.
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(configure_cb), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(window_state_cb), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus_in_cb), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus_out_cb), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(scale_cb), this);
  // On the toplevel, ahead of its own handler: before the focused webview and its input method.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(key_cb), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(key_cb), this);

  std::string uri = resolve_url(options_.url);
  webkit_web_view_load_uri(webview_, uri.c_str());
  // Only the contents are shown here, so a window created invisible stays hidden while its page
  // loads, and a later show() needs to show just the toplevel.
  gtk_widget_show_all(box_);
  if (options_.visible) {
    // Presenting raises the window and asks for focus; a plain show does not, in keeping with the
    // focus-on-map setting above.
    if (options_.focused) {
      gtk_window_present(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(window_));
    }
  }
  return {};
}

// The thread is checked first because `window_` is not synchronised and may be read on the main
// thread only. on_destroy clears `webview_` together with `window_`, so this one check also covers
// the webview.
Result<void> GtkShellWindow::ready() const {
  if (!app_.main_thread().is_main_thread()) return fail("window operation off the main thread");
  if (!window_) return fail("window " + options_.label + " is destroyed");
  return {};
}

// Returns from the enclosing method with the error, so it fits only methods that return a Result.
// Those that report through a callback call ready() themselves.
#define READY()                        \
  if (auto r = ready(); !r) {          \
    return std::unexpected(r.error()); \
  }

bool GtkShellWindow::shows_app_page() const {
  return app_.is_app_origin(page_origin());
}

// Asks the permission table as if the page had called the event plugin's listen command with empty
// arguments, so events follow the same rules as calls. With no table configured, only the
// application's own pages may listen.
bool GtkShellWindow::may_listen() const {
  const std::string& origin = page_origin();
  const bool app_page = app_.is_app_origin(origin);
  const CapabilityCheck& check = app_.config().capability_check;
  if (!check) return app_page;
  return check(CapabilityRequest{"plugin:event|listen", options_.label, options_.label, origin,
                                 app_page, "{}"});
}

// Parses the address only when it differs from the cached one. An empty cache never counts as a
// match, because empty is also its initial value. The result refers to a member that changes after
// a navigation, so copy it to keep it; the cache has no lock, so call this on the main thread.
const std::string& GtkShellWindow::page_origin() const {
  const char* uri = webview_ ? webkit_web_view_get_uri(webview_) : nullptr;
  if (!uri) {
    origin_uri_.clear();
    origin_ = "null";
  } else if (origin_uri_ != uri || origin_uri_.empty()) {
    origin_uri_ = uri;
    origin_ = normalise_origin(origin_uri_);
  }
  return origin_;
}

void GtkShellWindow::fire(const WindowEvent& event) {
  auto self = shared_from_this();  // a listener may drop the last outside reference
  // A copy, because a listener may add or remove listeners while the loop runs. One removed during
  // this event still hears it, and one added hears only the next.
  auto listeners = listeners_;
  for (auto& [id, l] : listeners) l(event);
  app_.window_event(event);
}

// The flag is shared by copies of the event, so a listener that sets it through its copy is seen
// here. GTK gets its answer after the listeners and the application have all run.
gboolean GtkShellWindow::on_delete() {
  WindowEvent e;
  e.kind = WindowEventKind::CloseRequested;
  e.label = options_.label;
  e.prevented_ = std::make_shared<bool>(false);
  fire(e);
  return *e.prevented_ ? TRUE : FALSE;
}

// The geometry is recorded and the handlers are cut while the pointers are still valid. The
// pointers are cleared before the event goes out, so listeners already find the window dead.
// `self` keeps the object alive through fire() and window_destroyed(), which may let go of other
// references. A repeated destroy signal ends at the first line.
void GtkShellWindow::on_destroy() {
  if (!window_) return;
  auto self = shared_from_this();
  record_geometry();
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (webview_) g_signal_handlers_disconnect_by_data(webview_, this);
  window_ = nullptr;
  webview_ = nullptr;
  WindowEvent e;
  e.kind = WindowEventKind::Destroyed;
  e.label = options_.label;
  fire(e);
  app_.window_destroyed(options_.label);
}

// Hidden windows are skipped, so the store keeps the geometry they last had on screen. Position
// and size are the values that create() later gives back to gtk_window_move and the default size;
// the two flags come from the last window-state event.
void GtkShellWindow::record_geometry() {
  if (!window_ || !app_.window_state().tracks(options_.label)) return;
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  WindowGeometry g;
  gint x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  g.position = {x, y};
  g.size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  g.maximized = (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  g.fullscreen = (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  app_.window_state().update(options_.label, g);
}

// GTK sends the same event for moves and resizes, and also when neither happened, so each is
// compared with the last known value. Going from (10, 10) to (20, 10) at the same size fires Moved
// only; when both change, Moved comes first.
void GtkShellWindow::on_configure() {
  gint x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  Position p{x, y};
  Size s{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  record_geometry();
  // The cached value is updated before firing, so listeners that cause other events see them carry
  // the new position.
  if (p != last_position_) {
    last_position_ = p;
    fire(WindowEvent{WindowEventKind::Moved, options_.label, p, s, focused_, last_scale_, {}});
  }
  if (s != last_size_) {
    last_size_ = s;
    fire(WindowEvent{WindowEventKind::Resized, options_.label, p, s, focused_, last_scale_, {}});
  }
}

// Stored before recording, since record_geometry reads the flags from `state_`. No event is fired
// for a state change.
void GtkShellWindow::on_window_state(GdkWindowState state) {
  state_ = state;
  record_geometry();
}

// A repeated report of the same focus state is dropped. The event carries the last position and
// size seen by on_configure.
void GtkShellWindow::on_focus(bool in) {
  if (focused_ == in) return;
  focused_ = in;
  fire(WindowEvent{
      WindowEventKind::Focused, options_.label, last_position_, last_size_, in, last_scale_, {}});
}

// Offers typed keys to the function set by hold_keys, and keeps those it takes from the page. A
// release is swallowed only if its press was, so the page gets both halves of a key or neither.
// That is settled before `key_hold_` is looked at and thus still works when the hold ended while
// the key was down.
gboolean GtkShellWindow::on_key(const GdkEventKey& key) {
  if (key.type == GDK_KEY_RELEASE) return held_down_.erase(key.hardware_keycode) > 0;
  // The webview hands a key its page did not use back to the window, for the window's own
  // shortcuts: the same press a second time, which the page has seen already.
  const std::pair<guint32, guint16> press{key.time, key.hardware_keycode};
  if (std::find(seen_presses_.begin(), seen_presses_.end(), press) != seen_presses_.end())
    return FALSE;
  // A ring of eight: the ninth press lands at 8 % 8 = 0 and replaces the oldest. Presses are noted
  // even with no hold in place, so a hold that starts before the webview hands a press back does
  // not take a key the page has already had.
  seen_presses_[next_seen_++ % seen_presses_.size()] = press;
  if (!key_hold_) return FALSE;
  // Shortcuts pass through to the page and the menus. Shift is not in the mask, as it takes part
  // in typing.
  constexpr auto kCommandKeys = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  if ((key.state & kCommandKeys) != 0) return FALSE;
  HeldKey held;
  if (key.keyval == GDK_KEY_BackSpace) {
    held.erase = true;
  } else {
    // Keys that type nothing printable, such as the arrows, are left to the page.
    const gunichar c = gdk_keyval_to_unicode(key.keyval);
    if (c == 0 || !g_unichar_isprint(c)) return FALSE;
    // Six bytes is the most g_unichar_to_utf8 writes. It adds no NUL, so the text is built from
    // the returned length, for example 2 for an e with an acute accent.
    char utf8[6];
    held.text.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
  }
  // The hold may end itself from inside `take`: it is called through a copy.
  auto take = key_hold_;
  if (!take(held)) return FALSE;
  held_down_.insert(key.hardware_keycode);
  return TRUE;
}

// GTK's scale factor is a whole number and `last_scale_` starts at 1, so a window that opens at
// scale 2 reports that as its first change.
void GtkShellWindow::on_scale_changed() {
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  if (scale == last_scale_) return;
  last_scale_ = scale;
  fire(WindowEvent{WindowEventKind::ScaleChanged,
                   options_.label,
                   last_position_,
                   last_size_,
                   focused_,
                   scale,
                   {}});
}

// Settles each kind of decision here and returns TRUE, so WebKit's default choice does not run. A
// response is either shown or turned into a download; a request for a new window never makes one;
// other navigations follow the window's handler.
gboolean GtkShellWindow::on_decide_policy(WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    std::string url = webkit_uri_request_get_uri(request);
    WebKitURIResponse* r = webkit_response_policy_decision_get_response(response);
    const char* suggested = webkit_uri_response_get_suggested_filename(r);
    std::optional<std::string> dest;
    // No handler, or a handler that names no destination, means that the response is dropped.
    if (options_.on_download) dest = options_.on_download({url, suggested ? suggested : ""});
    if (!dest) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The destination is filed under the request's address before the download starts, so that it
    // is there when the download is handled.
    app_.pending_downloads()[url] = *dest;
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  NavigationRequest request;
  request.url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  request.is_user_gesture = webkit_navigation_action_is_user_gesture(action);
  request.is_redirect = webkit_navigation_action_is_redirect(action);
  if (const char* frame = webkit_navigation_action_get_frame_name(action)) {
    request.target_frame = frame;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Refused whatever the handler says; its answer only decides whether the address opens outside
    // the application. Without a handler the request is dropped.
    webkit_policy_decision_ignore(decision);
    if (options_.on_new_window &&
        options_.on_new_window(request) == NewWindowDecision::OpenExternal) {
      (void)app_.open_url(request.url);
    }
    return TRUE;
  }
  // A window without a navigation handler goes wherever its page leads.
  NavigationDecision d =
      options_.on_navigation ? options_.on_navigation(request) : NavigationDecision::Allow;
  switch (d) {
    case NavigationDecision::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationDecision::Deny:
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationDecision::OpenExternal:
      webkit_policy_decision_ignore(decision);
      (void)app_.open_url(request.url);
      break;
  }
  return TRUE;
}

// Decodes the message, fills in the request and dispatches it, then gives a fast worker the chance
// to answer before the main loop resumes. The page's promise settles only when the responder
// answers, so the early ways out reject the call and do not merely return.
void GtkShellWindow::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  Invoke inv{InvokeRequest{}, Responder::create({}, {})};
  BridgeMessage message = read_bridge_message(value);
  const std::string& command = message.command;

  JSCContext* context = jsc_value_get_context(value);
  // The answer may come long after this handler has returned. The context and reply are held from
  // here until `send` drops both references, once, on the main thread.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  auto* main = &app_.glib_main_thread();
  auto handoff = std::make_shared<AnswerHandoff>();
  // Holds shared state and no pointer to the window, so an answer can still arrive when the window
  // is gone.
  inv.responder = Responder::create(command, [main, context, reply, handoff,
                                              outbox = app_.page_outbox(),
                                              quick = quick_answers_](Answer answer) {
    // The answer's text: the marker, a tag ('j' JSON, 'e' error JSON, 'b' bytes as Base64) and
    // the body.
    std::string text;
    switch (answer.kind) {
      case Answer::Kind::Json:
      case Answer::Kind::Error:
        // The two extra bytes are the marker and the tag: the JSON answer 5 travels as three
        // bytes, the marker, 'j' and '5'.
        text.reserve(answer.json.size() + 2);
        text += kReplyMarker;
        text += answer.kind == Answer::Kind::Json ? 'j' : 'e';
        text += answer.json;
        break;
      case Answer::Kind::Bytes: {
        // Raw bytes could hold NULs or invalid UTF-8, which a reply's message cannot carry; Base64
        // is plain ASCII. The bytes 01 02 03 become "AQID", a text of 6 bytes with marker and tag.
        gchar* b64 = g_base64_encode(answer.bytes.data(), answer.bytes.size());
        text.reserve(std::strlen(b64) + 2);
        text += kReplyMarker;
        text += 'b';
        text += b64;
        g_free(b64);
        break;
      }
    }
    auto send = [context, reply, text = std::move(text)] {
      send_reply(context, reply, text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // An answer given on the main thread (synchronous commands, inside the dispatch) goes back
    // at once, after what other threads sent before it. One from a worker waits in the outbox:
    // the main thread sends it when it is still in the call's dispatch or waiting after it,
    // else the outbox's drain on the main loop does.
    if (main->is_main_thread()) {
      // Tells take_quick_answer that nothing is left to wait for. Relaxed order will do, as the
      // same thread reads it.
      handoff->state.store(AnswerHandoff::kClosed, std::memory_order_relaxed);
      outbox->drain();
      send();
      return;
    }
    // Decides whether the main thread waits after a dispatch. An answer after 40 microseconds
    // stores true, and the main thread goes on waiting; one after 3 milliseconds stores false, and
    // later calls return to the main loop at once until a worker is quick again.
    quick->store(std::chrono::steady_clock::now() - handoff->dispatched <= kQuickAnswerWait,
                 std::memory_order_relaxed);
    // Must come before the exchange: on seeing kReady the main thread drains at once and has to
    // find the answer there. No wake is asked for yet, because the main thread may still be at
    // hand to send it.
    outbox->push(std::move(send), PageOutbox::Kind::Answer, /*wake=*/false);
    int open = AnswerHandoff::kOpen;
    if (handoff->state.compare_exchange_strong(open, AnswerHandoff::kReady,
                                               std::memory_order_acq_rel)) {
      return;
    }
    // The main thread had already closed the hand-over, so nobody would send the answer without a
    // drain on the main loop.
    outbox->wake();
  });

  InvokeRequest& req = inv.request;
  req.command = command;
  // The labels and the origin come from the window itself, not from the message, so the page has
  // no say in them.
  req.webview_label = options_.label;
  req.window_label = options_.label;
  req.origin = page_origin();
  req.is_app_page = app_.is_app_origin(req.origin);
  // Bytes take precedence: when a message has both, its JSON arguments are not read.
  if (message.bytes) {
    gsize len = 0;
    guchar* data = g_base64_decode(message.bytes->c_str(), &len);
    req.payload = Payload::from_bytes(Bytes(data, data + len));
    g_free(data);
  } else if (message.args) {
    auto args = base::json::parse(*message.args);
    if (!args) {
      inv.responder.reject_message("invalid IPC arguments for command " + req.command);
      return;
    }
    // Parsed once here; the command's argument reader takes this value.
    req.payload = Payload::from_parsed(
        std::move(*message.args), std::make_shared<const base::json::Value>(std::move(*args)));
  }
  // Headers are optional extras: text that does not parse to an object gives none, and members
  // that are not strings are left out, without failing the call.
  if (message.headers) {
    auto parsed = base::json::parse(*message.headers);
    if (const base::json::Object* members = parsed ? parsed->as_object() : nullptr) {
      for (const base::json::Member& m : *members) {
        if (const auto* s = m.value.as_string()) req.headers.emplace_back(m.key, *s);
      }
    }
  }
  // Messages that read_bridge_message could not make sense of end here.
  if (req.command.empty()) {
    inv.responder.reject_message("Command  not found");
    return;
  }
  // The stamp must be in place before the dispatch, since a worker may answer and read it before
  // the dispatch returns.
  handoff->dispatched = std::chrono::steady_clock::now();
  // `req` refers into `inv` and must not be used after this move.
  app_.dispatch(std::move(inv));
  take_quick_answer(*handoff, *app_.page_outbox(), quick_answers_->load(std::memory_order_relaxed));
}

Result<void> GtkShellWindow::show() {
  READY();
  gtk_widget_show(GTK_WIDGET(window_));
  // Showing alone would leave a minimized window minimized.
  gtk_window_deiconify(window_);
  return {};
}
Result<void> GtkShellWindow::hide() {
  READY();
  // Has to come before the hide, as record_geometry passes over windows that are not visible.
  record_geometry();
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}
// The time to present a window with. On X11 the window manager's focus-stealing prevention
// refuses an activation stamped "now" (0) that comes from outside a user event, such as a tray
// or D-Bus callback, so the X server's current time is used. On Wayland GDK asks the compositor
// for an activation token itself.
static guint32 activation_time(GtkWindow* window) {
  guint32 event_time = gtk_get_current_event_time();
  if (event_time != GDK_CURRENT_TIME) return event_time;
#ifdef GDK_WINDOWING_X11
  // The GDK window exists only once the toplevel is realised; before that the current-time
  // constant is all there is. Asking for the server's time waits for an answer from the X server.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
#endif
  return GDK_CURRENT_TIME;
}

Result<void> GtkShellWindow::focus() {
  READY();
  gtk_window_present_with_time(window_, activation_time(window_));
  // Keys then go to the page whichever widget of the window had the focus before, such as the menu
  // bar.
  gtk_widget_grab_focus(GTK_WIDGET(webview_));
  return {};
}
Result<void> GtkShellWindow::focus_webview() {
  READY();
  gtk_widget_grab_focus(GTK_WIDGET(webview_));
  return {};
}
Result<void> GtkShellWindow::close() {
  READY();
  // Acts like the user's close button: the request passes through on_delete, where a listener may
  // prevent it.
  gtk_window_close(window_);
  return {};
}
Result<void> GtkShellWindow::destroy() {
  READY();
  // Skips on_delete, so nothing can prevent it. The destroy signal runs on_destroy inside this
  // call, and `window_` is null once it returns.
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}
Result<void> GtkShellWindow::set_fullscreen(bool on) {
  READY();
  on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
  return {};
}
Result<void> GtkShellWindow::minimize() {
  READY();
  gtk_window_iconify(window_);
  return {};
}
Result<void> GtkShellWindow::unminimize() {
  READY();
  gtk_window_deiconify(window_);
  return {};
}
Result<void> GtkShellWindow::maximize() {
  READY();
  gtk_window_maximize(window_);
  return {};
}
Result<void> GtkShellWindow::unmaximize() {
  READY();
  gtk_window_unmaximize(window_);
  return {};
}
Result<void> GtkShellWindow::set_title(std::string title) {
  READY();
  options_.title = std::move(title);
  gtk_window_set_title(window_, options_.title.c_str());
  return {};
}
Result<void> GtkShellWindow::set_always_on_top(bool on) {
  READY();
  // Kept because is_always_on_top answers from it. That answer is what was last asked for, which
  // the window manager may not have granted.
  options_.always_on_top = on;
  gtk_window_set_keep_above(window_, on);
  return {};
}
Result<void> GtkShellWindow::set_resizable(bool on) {
  READY();
  gtk_window_set_resizable(window_, on);
  return {};
}
Result<void> GtkShellWindow::set_inner_size(Size size) {
  READY();
  gtk_window_resize(window_, static_cast<gint>(size.width), static_cast<gint>(size.height));
  return {};
}
Result<void> GtkShellWindow::set_min_inner_size(std::optional<Size> size) {
  READY();
  GdkGeometry hints{};
  if (size) {
    hints.min_width = static_cast<gint>(size->width);
    hints.min_height = static_cast<gint>(size->height);
  }
  // With no size the mask is empty, which tells GTK that there is no minimum, where a minimum of
  // zero would still be a hint.
  gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                size ? GDK_HINT_MIN_SIZE : static_cast<GdkWindowHints>(0));
  return {};
}
Result<void> GtkShellWindow::set_position(Position position) {
  READY();
  gtk_window_move(window_, position.x, position.y);
  return {};
}
Result<void> GtkShellWindow::center() {
  READY();
  auto monitor = current_monitor();
  // With no monitor known there is nothing to centre on; the window stays put and the call still
  // succeeds.
  if (!monitor || !*monitor) return {};
  gint w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const Rect& area = (*monitor)->work_area;
  // Centres in the work area, which leaves out panels. An area at x 1920, 1920 wide, puts a window
  // of 800 at 1920 + (1920 - 800) / 2 = 2480. The area's size is cast to signed first, so a window
  // of 1200 in an area of 1000 gets an offset of -100 and not a huge unsigned number.
  gtk_window_move(window_, area.position.x + (static_cast<gint>(area.size.width) - w) / 2,
                  area.position.y + (static_cast<gint>(area.size.height) - h) / 2);
  return {};
}
Result<void> GtkShellWindow::start_dragging() {
  READY();
  auto pos = app_.cursor_position();
  if (!pos) return std::unexpected(pos.error());
  // Button 1 is the left one. No press event is at hand here, so the pointer's present position
  // and the current-time constant stand in for its data.
  gtk_window_begin_move_drag(window_, 1, pos->x, pos->y, GDK_CURRENT_TIME);
  return {};
}
Result<bool> GtkShellWindow::is_visible() const {
  READY();
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}
Result<bool> GtkShellWindow::is_always_on_top() const {
  READY();
  return options_.always_on_top;
}
// Asks GTK and does not use `focused_`, which follows the focus events and serves to fill in
// events.
Result<bool> GtkShellWindow::is_focused() const {
  READY();
  return gtk_window_is_active(window_) != FALSE;
}
Result<bool> GtkShellWindow::is_maximized() const {
  READY();
  return gtk_window_is_maximized(window_) != FALSE;
}
// Like is_fullscreen, this reads the last window-state event. The window manager acts later than
// the request, so right after minimize() the answer may still be false.
Result<bool> GtkShellWindow::is_minimized() const {
  READY();
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
Result<bool> GtkShellWindow::is_fullscreen() const {
  READY();
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
Result<std::string> GtkShellWindow::title() const {
  READY();
  const char* t = gtk_window_get_title(window_);
  return std::string(t ? t : "");
}
// The size without the window manager's frame. The menu bar is part of it, as it sits inside the
// window.
Result<Size> GtkShellWindow::inner_size() const {
  READY();
  gint w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}
Result<Position> GtkShellWindow::outer_position() const {
  READY();
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Position{x, y};
}
Result<Position> GtkShellWindow::page_position() const {
  READY();
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  gint dx = 0, dy = 0;
  // Adds the webview's offset inside the window, such as the height of the menu bar: a window at
  // (100, 50) with a bar 25 high gives (100, 75). When the offset cannot be told, the window's
  // position stands alone.
  if (gtk_widget_translate_coordinates(GTK_WIDGET(webview_), GTK_WIDGET(window_), 0, 0, &dx, &dy)) {
    x += dx;
    y += dy;
  }
  return Position{x, y};
}
Result<Size> GtkShellWindow::outer_size() const {
  READY();
  gint w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  // Negative sizes are raised to 0 before the cast, which would otherwise wrap them to huge
  // numbers.
  Size size{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  // The frame extents include the window manager's decorations: 800 by 600 with a frame of 802 by
  // 630 gives 802 by 630. The larger value is kept for each side, so a frame reported too small
  // never shrinks the result. An unrealised window has no GDK window and returns its inner size.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    size.width = std::max(size.width, static_cast<std::uint32_t>(std::max(frame.width, 0)));
    size.height = std::max(size.height, static_cast<std::uint32_t>(std::max(frame.height, 0)));
  }
  return size;
}
Result<double> GtkShellWindow::scale_factor() const {
  READY();
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}
// The application's monitor list holds descriptions, not GDK objects, so the window's monitor is
// found in it by its top-left corner and, when GDK knows one, its model. An unrealised window or a
// monitor without a match falls back to the primary one.
Result<std::optional<Monitor>> GtkShellWindow::current_monitor() const {
  READY();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (!m) return app_.primary_monitor();
  const char* model = gdk_monitor_get_model(m);
  for (auto& mon : app_.monitors()) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    if (mon.geometry.position.x == g.x && mon.geometry.position.y == g.y &&
        (!model || mon.name == model)) {
      return std::optional<Monitor>(mon);
    }
  }
  return app_.primary_monitor();
}
Result<std::string> GtkShellWindow::url() const {
  READY();
  const char* uri = webkit_web_view_get_uri(webview_);
  return std::string(uri ? uri : "");
}
Result<void> GtkShellWindow::navigate(const WindowUrl& url) {
  READY();
  // An external address needs a scheme, as there is no base to resolve a relative one against. App
  // addresses are completed by resolve_url.
  if (url.kind == WindowUrl::Kind::External && !url_scheme(url.value)) {
    return fail("navigate: not an absolute URL: " + url.value);
  }
  webkit_web_view_load_uri(webview_, resolve_url(url).c_str());
  return {};
}
Result<void> GtkShellWindow::reload() {
  READY();
  webkit_web_view_reload(webview_);
  return {};
}
// Starts the script in the page's own world and does not wait: with no callback, its result and
// any error are dropped. Success means only that it was handed over.
Result<void> GtkShellWindow::evaluate_script(std::string script) {
  READY();
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

namespace {
// Carries the C++ callback through the single pointer of a C callback. evaluate_script_with_result
// allocates it and eval_done takes ownership, so it is freed on each way out.
struct EvalJob {
  std::function<void(Result<std::string>)> done;
};
void eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return job->done(fail("evaluate script: " + message));
  }
  // JSON has no undefined, so a script without a result answers "null", as does a value that
  // cannot be written as JSON. The script 1 + 1 answers "2".
  std::string out = "null";
  if (!jsc_value_is_undefined(value)) {
    if (char* j = jsc_value_to_json(value, 0)) {
      out = j;
      g_free(j);
    }
  }
  g_object_unref(value);
  job->done(std::move(out));
}
struct SnapshotJob {
  std::function<void(Result<Bytes>)> done;
};
// Cairo delivers the PNG in pieces, which are appended to the closure's buffer in turn.
cairo_status_t png_write(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return job->done(fail("snapshot: " + message));
  }
  Bytes png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, png_write, &png);
  // Released before the status is looked at, so a failed encoding frees the surface too.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return job->done(fail(std::string("snapshot: ") + cairo_status_to_string(status)));
  }
  job->done(std::move(png));
}
}  // namespace

// A failed guard is reported through `done` before this returns, a script's outcome later from the
// main loop; callers must be ready for both.
void GtkShellWindow::evaluate_script_with_result(std::string script,
                                                 std::function<void(Result<std::string>)> done) {
  if (auto r = ready(); !r) return done(std::unexpected(r.error()));
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, eval_done,
                                      new EvalJob{std::move(done)});
}

// The script's result comes back as JSON, so a string arrives quoted and is parsed to get the text
// itself. A failed evaluation or a result that is not a string gives an empty text, so `done`
// cannot tell those from no keys.
void GtkShellWindow::take_keys_since_click(std::function<void(std::string)> done) {
  evaluate_script_with_result(kTakeKeysSinceClick, [done = std::move(done)](Result<std::string> r) {
    std::string text;
    if (r) {
      if (auto v = base::json::parse(*r); v && v->as_string()) text = *v->as_string();
    }
    done(std::move(text));
  });
}

// Drops the script silently when the window is gone or shows a page other than the application's.
// The page is looked at now, at delivery, since it may have changed after the event was sent.
void GtkShellWindow::deliver_event_script(const std::string& script) {
  // A window the permission table does not let subscribe is handed no events at all.
  if (!webview_ || !shows_app_page() || !may_listen()) return;
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<void> GtkShellWindow::emit(std::string_view event, std::string_view payload_json) {
  return app_.emit_to(options_.label, event, payload_json);
}

Result<void> GtkShellWindow::edit(EditAction action) {
  READY();
  const char* command = WEBKIT_EDITING_COMMAND_COPY;
  switch (action) {
    case EditAction::Cut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case EditAction::Copy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case EditAction::Paste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case EditAction::SelectAll:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    case EditAction::Undo:
      command = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case EditAction::Redo:
      command = WEBKIT_EDITING_COMMAND_REDO;
      break;
  }
  webkit_web_view_execute_editing_command(webview_, command);
  return {};
}

namespace {
// Runs when the inspector is closed, also by the user, so the flag does not stay set behind the
// window's back.
void inspector_closed(WebKitWebInspector*, gpointer flag) {
  *static_cast<bool*>(flag) = false;
}
}  // namespace

Result<void> GtkShellWindow::open_devtools() {
  READY();
  if (!options_.devtools) return fail("open devtools: not enabled for window " + options_.label);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_);
  // Any handler left from an earlier opening is removed first, so reopening does not pile up
  // connections.
  if (!devtools_open_) {
    g_signal_handlers_disconnect_by_data(inspector, &devtools_open_);
    g_signal_connect(inspector, "closed", G_CALLBACK(inspector_closed), &devtools_open_);
  }
  webkit_web_inspector_show(inspector);
  devtools_open_ = true;
  return {};
}
Result<void> GtkShellWindow::close_devtools() {
  READY();
  if (devtools_open_) webkit_web_inspector_close(webkit_web_view_get_inspector(webview_));
  devtools_open_ = false;
  return {};
}
Result<bool> GtkShellWindow::is_devtools_open() const {
  READY();
  return devtools_open_;
}

void GtkShellWindow::snapshot_png(std::function<void(Result<Bytes>)> done) {
  if (auto r = ready(); !r) return done(std::unexpected(r.error()));
  // Captures the part of the page in view, not its full length. The job passes to snapshot_done,
  // which frees it.
  webkit_web_view_get_snapshot(webview_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_done,
                               new SnapshotJob{std::move(done)});
}

namespace {

// One is allocated for each shortcut and belongs to its closure: free_menu_shortcut deletes it
// when the closure goes, by disconnection or with the accelerator group.
struct MenuShortcut {
  GtkApp* app;
  std::string id;
};

gboolean menu_shortcut_cb(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* shortcut = static_cast<MenuShortcut*>(data);
  // The role is None because install_menu_shortcuts takes only items without one. TRUE marks the
  // key as used.
  shortcut->app->menu_activated(shortcut->id, MenuRole::None);
  return TRUE;
}

void free_menu_shortcut(gpointer data, GClosure*) {
  delete static_cast<MenuShortcut*>(data);
}

}  // namespace

// Replaces the shortcuts of an earlier call, so it can be run again whenever the menu changes.
// Disabled items get none, hence enabling one takes another run.
void GtkShellWindow::install_menu_shortcuts(const Menu& menu) {
  if (!window_) {
    menu_shortcuts_.clear();  // they went with the window's group
    return;
  }
  // Disconnecting drops the group's reference and may free the closure, so the pointers are dead
  // afterwards and the list is cleared at once.
  for (GClosure* closure : menu_shortcuts_) gtk_accel_group_disconnect(accel_group_, closure);
  menu_shortcuts_.clear();
  if (menubar_) return;  // the bar's items carry them
  // A std::function so that it can call itself for submenus, whose own entry carries no shortcut.
  std::function<void(const std::vector<MenuItem>&)> add = [&](const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      if (item.kind == MenuItemKind::Submenu) {
        add(item.children);
        continue;
      }
      if (item.kind == MenuItemKind::Separator || item.role != MenuRole::None || !item.enabled ||
          item.id.empty() || item.accelerator.empty()) {
        continue;
      }
      auto accel = to_gtk_accelerator(item.accelerator);
      if (!accel) continue;
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(accel->c_str(), &key, &mods);
      // GTK reports text it cannot parse as key 0, which would match nothing useful.
      if (key == 0) continue;
      // The closure starts with a floating reference that the group takes over on connecting, so
      // it is not released here.
      GClosure* closure = g_cclosure_new(G_CALLBACK(menu_shortcut_cb),
                                         new MenuShortcut{&app_, item.id}, free_menu_shortcut);
      gtk_accel_group_connect(accel_group_, key, mods, GTK_ACCEL_VISIBLE, closure);
      menu_shortcuts_.push_back(closure);
    }
  };
  add(menu.items);
}

namespace {

// Pairs widgets and items by position, separators included, so the menu must have the same shape
// as the one the bar was built from. Should one side be longer, the rest is left untouched.
void retitle_menu_shell(GtkWidget* shell, const std::vector<MenuItem>& items) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  std::size_t i = 0;
  for (GList* c = children; c && i < items.size(); c = c->next, ++i) {
    const MenuItem& item = items[i];
    GtkWidget* widget = GTK_WIDGET(c->data);
    if (item.kind != MenuItemKind::Separator && GTK_IS_MENU_ITEM(widget)) {
      const gchar* shown = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
      // Label and sensitivity are set only where they differ, which spares the toolkit needless
      // updates.
      if (!shown || item.label != shown) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.label.c_str());
      }
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
        retitle_menu_shell(sub, item.children);
      }
    }
    if (static_cast<bool>(gtk_widget_get_sensitive(widget)) != item.enabled) {
      gtk_widget_set_sensitive(widget, item.enabled);
    }
  }
  // Frees the list alone; the widgets belong to their menu.
  g_list_free(children);
}

}  // namespace

bool GtkShellWindow::retitle_menu(const Menu& menu) {
  if (!window_ || !menubar_) return false;
  retitle_menu_shell(menubar_, menu.items);
  return true;
}

Result<void> GtkShellWindow::set_menu(const Menu& menu) {
  READY();
  // Destroying the bar takes it out of the box. The pointer is cleared before the check for an
  // empty menu, which leaves the window without a bar.
  if (menubar_) gtk_widget_destroy(menubar_);
  menubar_ = nullptr;
  if (menu.items.empty()) return {};
  menubar_ = app_.build_menu_shell(menu.items, true, accel_group_);
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  // Packing puts the new bar after the webview that is already in the box; moving it to place 0
  // brings it to the top.
  gtk_box_reorder_child(GTK_BOX(box_), menubar_, 0);
  // The contents were shown once, in create(); widgets added later stay hidden until shown
  // themselves.
  gtk_widget_show_all(menubar_);
  return {};
}

// Ids start at 1 and are not used again after a removal, so an old id cannot remove a newer
// listener.
std::uint64_t GtkShellWindow::on_event(WindowListener listener) {
  auto id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}
void GtkShellWindow::remove_listener(std::uint64_t id) {
  listeners_.erase(id);
}

#undef READY

}  // namespace shell::gtk
