#include "gtk_app.hpp"

#include <glib-unix.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <utility>

#include "base/json/value.hpp"
#include "shell/api/page_resources.hpp"
#include "shell/api/url_util.hpp"

namespace shell::gtk {

namespace {

// Seconds between two measurements of a web process's own memory use.
constexpr double kWebMemoryPollSeconds = 300;

// Where the tray's indicator keeps the status icon it falls back to, and the application it tells
// when that icon is embedded in a system tray or leaves it.
constexpr const char* kStatusIconKey = "tovra-status-icon";
constexpr const char* kAppKey = "tovra-app";

// Set on the indicator once the application itself registered its item with the watcher: its
// status icon stays hidden then.
constexpr const char* kRegisteredKey = "tovra-registered";

// The desktop's tray host: while its watcher is on the session bus, the tray's item registers
// with it. The indicator library can take the watcher's appearance before its own bus connection
// is there and then never asks the watcher (nor falls back); a watcher that is still starting can
// refuse. An item that has not registered this long after both were there is registered by the
// application, as often as it takes, a few times at most.
constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kStatusNotifierWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kStatusNotifierItem = "org.kde.StatusNotifierItem";
// Where the library exports an indicator's item: its id, each character other than a letter or a
// digit as '_'.
constexpr std::string_view kItemPathPrefix = "/org/ayatana/NotificationItem/";
constexpr guint kTrayRegistrationWaitSeconds = 5;
constexpr int kTrayRegistrationsAtMost = 5;

}  // namespace

// --- URI schemes ---

namespace {

struct SchemeEntry {
  GtkApp* app;
  SchemeHandler handler;
};

class GtkSchemeSink : public SchemeResponder::Sink {
 public:
  GtkSchemeSink(WebKitURISchemeRequest* request, base::MainThread& main)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_(main) {}
  ~GtkSchemeSink() override {
    // The last reference may go on any thread; GObject refcounting is thread-safe.
    g_object_unref(request_);
  }

  void respond(SchemeResponse response) override {
    auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    auto finish = [request, response = std::move(response)]() mutable {
      // The stream reads the body where it lies: the bytes own it from here on.
      auto* body = new Bytes(std::move(response.body));
      GBytes* bytes = g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer b) { delete static_cast<Bytes*>(b); }, body);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* r =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
      webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      // An empty type: an answer without a body says nothing of its content.
      if (!response.mime.empty()) {
        std::string mime = response.mime.substr(0, response.mime.find(';'));
        webkit_uri_scheme_response_set_content_type(r, mime.c_str());
        soup_message_headers_replace(headers, "Content-Type", response.mime.c_str());
      }
      for (auto& [k, v] : response.headers)
        soup_message_headers_append(headers, k.c_str(), v.c_str());
      webkit_uri_scheme_response_set_http_headers(r, headers);
      webkit_uri_scheme_request_finish_with_response(request, r);
      g_object_unref(r);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    };
    // An answer given on the main thread (the app's pages, inside the request's callback) is
    // handed over at once; one from another thread waits for the main loop.
    if (main_.is_main_thread()) {
      finish();
    } else {
      main_.post(std::move(finish));
    }
  }

  void fail(std::string message) override {
    auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    main_.post([request, message = std::move(message)] {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  base::MainThread& main_;
};

void scheme_cb(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  SchemeRequest req;
  req.uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  req.path = path ? path : "";
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) req.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value))
      req.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[8192];
    for (;;) {
      gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      req.body.insert(req.body.end(), buffer, buffer + n);
    }
    g_object_unref(body);
  }
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    req.webview_label = entry->app->window_label_of(view);
  }
  SchemeResponder responder(std::make_shared<GtkSchemeSink>(request, entry->app->main_thread()));
  if (!entry->handler) {
    responder.respond(SchemeResponse::text(404, "not found"));
    return;
  }
  entry->handler(std::move(req), std::move(responder));
}

void free_scheme_entry(gpointer data) {
  delete static_cast<SchemeEntry*>(data);
}

void download_destination_cb(WebKitDownload* download, gchar*, gpointer data);

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(download_destination_cb), data);
}

void download_destination_cb(WebKitDownload* download, gchar*, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string url = request ? webkit_uri_request_get_uri(request) : "";
  auto& pending = app->pending_downloads();
  auto it = pending.find(url);
  if (it == pending.end()) {
    webkit_download_cancel(download);
    return;
  }
  gchar* uri = g_filename_to_uri(it->second.c_str(), nullptr, nullptr);
  pending.erase(it);
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

// Ctrl+L in GTK's own file chooser (the one a native dialog shows without a portal, ours or the
// web view's for a file input) moves the focus to its location entry before that entry is
// realized, which happens with the next frame. Keys that come before then, the release of Ctrl+L
// itself or a path typed at once, go to an unrealized widget: GTK logs a critical for each and
// drops the text. The focused widget is realized first, so they reach it as a frame later.
gboolean realize_chooser_focus(GSignalInvocationHint*, guint count, const GValue* values,
                               gpointer) {
  auto* target = static_cast<GObject*>(count > 0 ? g_value_get_object(&values[0]) : nullptr);
  if (!GTK_IS_FILE_CHOOSER_DIALOG(target)) return TRUE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(target));
  if (focus && gtk_widget_get_visible(focus) && !gtk_widget_get_realized(focus))
    gtk_widget_realize(focus);
  return TRUE;  // stays for the next key
}
// Once per process: the hooks outlive every application run in it.
void guard_file_chooser_keys() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"key-press-event", "key-release-event"}) {
      g_signal_add_emission_hook(g_signal_lookup(name, GTK_TYPE_WIDGET), 0, realize_chooser_focus,
                                 nullptr, nullptr);
    }
  });
}

void startup_cb(GApplication*, gpointer self) {
  static_cast<GtkApp*>(self)->on_startup();
}
int command_line_cb(GApplication*, GApplicationCommandLine* cl, gpointer self) {
  return static_cast<GtkApp*>(self)->on_command_line(cl);
}
gboolean sigterm_cb(gpointer self) {
  static_cast<GtkApp*>(self)->on_terminate();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// --- life cycle ---

GtkApp::GtkApp(AppConfig config, int argc, char** argv)
    : config_(std::move(config)), argc_(argc), argv_(argv) {
  app_origin_ = app_origin(config_.app_scheme);
}

GtkApp::~GtkApp() {
  *alive_ = false;
  decltype(windows_) windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows = std::move(windows_);
  }
  windows.clear();
  if (tray_registration_check_) g_source_remove(tray_registration_check_);
  if (tray_watcher_watch_) g_bus_unwatch_name(tray_watcher_watch_);
  if (indicator_) {
    g_object_set_data(G_OBJECT(indicator_), kAppKey, nullptr);
    g_object_unref(indicator_);
  }
  if (!tray_icon_file_.empty()) std::filesystem::remove(tray_icon_file_);
  for (auto& [id, tray] : page_trays_) drop_page_indicator(*tray);
  page_trays_.clear();
  drop_popup_menu();
  if (context_) g_object_unref(context_);
  if (gapp_) g_object_unref(gapp_);
}

void GtkApp::post_self(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  main_thread_.post([alive, fn = std::move(fn)] {
    auto a = alive.lock();
    if (a && *a) fn();
  });
}

std::filesystem::path GtkApp::data_dir() const {
  if (!config_.data_directory.empty()) return config_.data_directory;
  return std::filesystem::path(g_get_user_data_dir()) /
         (config_.info.identifier.empty() ? config_.info.name : config_.info.identifier);
}

int GtkApp::run() {
  std::string id = config_.info.identifier;
  if (!id.empty() && !g_application_id_is_valid(id.c_str())) {
    std::fprintf(stderr, "error while building %s: invalid application id %s\n",
                 config_.info.name.c_str(), id.c_str());
    return 101;
  }
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (id.empty() ? G_APPLICATION_NON_UNIQUE : 0));
  gapp_ = gtk_application_new(id.empty() ? nullptr : id.c_str(), flags);
  g_signal_connect(gapp_, "startup", G_CALLBACK(startup_cb), this);
  g_signal_connect(gapp_, "command-line", G_CALLBACK(command_line_cb), this);
  // A session that logs out, or a plain `kill`, ends the application with SIGTERM: it leaves the
  // way a quit does, so the windows' places are written and the listeners see the exit.
  sigterm_source_ = g_unix_signal_add(SIGTERM, sigterm_cb, this);
  int status = g_application_run(G_APPLICATION(gapp_), argc_, argv_);
  if (sigterm_source_) g_source_remove(sigterm_source_);
  sigterm_source_ = 0;
  // Jobs queued for this application must not run in a later one of the same process.
  *alive_ = false;
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return exit_code_.value_or(status);
}

void GtkApp::on_startup() {
  guard_file_chooser_keys();
  if (config_.window_state.enabled) {
    window_state_ =
        WindowStateStore::load(data_dir() / config_.window_state.file_name, config_.window_state);
    if (const auto& note = window_state_.recovery_note()) g_warning("%s", note->c_str());
  }
  std::filesystem::path web = data_dir() / "webview";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (web / "data").c_str(),
                                      "base-cache-directory", (web / "cache").c_str(), nullptr);
  // A web process measures its own memory (a walk of its whole memory map, tens of milliseconds)
  // at this interval to decide whether to release caches; at the engine's default of 30 s that
  // walk costs an idle window more than everything else it does. The engine's monitor of the
  // system's memory in this process is left as it is.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebMemoryPollSeconds);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                             manager, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(manager);
  g_signal_connect(context_, "download-started", G_CALLBACK(download_started_cb), this);
  for (const auto& [host, file] : config_.test_trusted_certificates) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
    if (!certificate) {
      g_warning("test certificate %s: %s", file.c_str(), error->message);
      g_error_free(error);
      continue;
    }
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
    g_object_unref(certificate);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  auto add = [&](const std::string& name, SchemeHandler handler, SchemeOptions options) {
    webkit_web_context_register_uri_scheme(context_, name.c_str(), scheme_cb,
                                           new SchemeEntry{this, std::move(handler)},
                                           free_scheme_entry);
    if (options.secure)
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    if (options.cors_enabled) {
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
  };
  add(config_.app_scheme, config_.app_scheme_handler, SchemeOptions{});
  for (auto& s : config_.schemes) add(s.name, s.handler, s.options);
  keybinder_init();
  keybinder_ready_ = keybinder_supported();
  // A binding is matched by its key and the modifiers held, as it is written: "<Control><Shift>9"
  // is Ctrl+Shift and the key 9. Cooked matching would compare the key Shift turns it into ("(")
  // with the binding's "9", so a binding with Shift, grabbed fine, would never fire.
  if (keybinder_ready_) keybinder_set_use_cooked_accelerators(FALSE);
}

std::vector<std::string> GtkApp::deep_links_in(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  for (auto& a : args) {
    auto scheme = url_scheme(a);
    if (!scheme) continue;
    for (auto& s : config_.deep_link_schemes) {
      std::string lower = s;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (*scheme == lower) out.push_back(a);
    }
  }
  return out;
}

int GtkApp::on_command_line(GApplicationCommandLine* command_line) {
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args;
  for (gint i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  if (!ready_) {
    ready_ = true;
    launch_urls_ = deep_links_in(args);
    g_application_hold(G_APPLICATION(gapp_));
    held_ = true;
    if (config_.setup) {
      auto r = config_.setup(*this);
      if (!r) {
        std::fprintf(stderr, "Failed to setup app: %s\n", r.error().message.c_str());
        exiting_ = true;
        exit_code_ = 101;
        auto windows = windows_;
        for (auto& [label, w] : windows) (void)w->destroy();
        g_application_release(G_APPLICATION(gapp_));
        held_ = false;
        g_application_quit(G_APPLICATION(gapp_));
        return 101;
      }
    }
    RunEvent ready;
    for (auto& l : config_.run_listeners) l(*this, ready);
    return 0;
  }
  if (config_.on_second_instance) config_.on_second_instance(*this, args, cwd ? cwd : "");
  auto links = deep_links_in(args);
  if (!links.empty() && config_.on_deep_link) config_.on_deep_link(*this, links);
  RunEvent reopen;
  reopen.kind = RunEvent::Kind::Reopen;
  for (auto& l : config_.run_listeners) l(*this, reopen);
  return 0;
}

void GtkApp::exit(int code) {
  // Always deferred: an exit asked for inside a window or menu callback must not destroy that
  // window under the callback's feet.
  post_self([this, code] { do_exit(code); });
}

void GtkApp::on_terminate() {
  if (!ready_) {
    // Nothing is set up yet that could keep a place: the run ends at once.
    exiting_ = true;
    exit_code_ = 0;
    g_application_quit(G_APPLICATION(gapp_));
    return;
  }
  do_exit(0);
}

void GtkApp::restart() {
  restart_requested_ = true;
  exit(0);
}

Result<void> GtkApp::save_window_state() {
  if (auto r = check_main("save window state"); !r) return r;
  if (!config_.window_state.enabled) return {};
  for (auto& [label, w] : windows_) w->record_geometry();
  return window_state_.save();
}

void GtkApp::do_exit(std::optional<int> code) {
  if (exiting_) return;
  RunEvent requested;
  requested.kind = RunEvent::Kind::ExitRequested;
  requested.exit_code = code;
  requested.prevented_ = std::make_shared<bool>(false);
  for (auto& l : config_.run_listeners) l(*this, requested);
  if (*requested.prevented_) {
    restart_requested_ = false;
    return;
  }
  exiting_ = true;
  RunEvent done;
  done.kind = RunEvent::Kind::Exit;
  for (auto& l : config_.run_listeners) l(*this, done);
  if (config_.window_state.enabled) {
    for (auto& [label, w] : windows_) w->record_geometry();
    if (auto saved = window_state_.save(); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    }
  }
  exit_code_ = code.value_or(0);
  auto windows = windows_;
  for (auto& [label, w] : windows) (void)w->destroy();
  if (held_) {
    g_application_release(G_APPLICATION(gapp_));
    held_ = false;
  }
  g_application_quit(G_APPLICATION(gapp_));
}

Result<void> GtkApp::check_main(std::string_view what) const {
  if (!main_thread_.is_main_thread()) {
    return fail(std::string(what) + ": called off the main thread");
  }
  return {};
}

// --- windows ---

Result<std::shared_ptr<Window>> GtkApp::build_window(WindowOptions options) {
  if (auto r = check_main("build window"); !r) return std::unexpected(r.error());
  if (!context_) return fail("build window: the application is not running");
  if (exiting_) return fail("build window: the application is exiting");
  if (!is_valid_window_label(options.label)) {
    return fail("build window: invalid label `" + options.label + "`");
  }
  if (windows_.contains(options.label)) {
    return fail("build window: a window with the label `" + options.label + "` already exists");
  }
  if (options.url.kind == WindowUrl::Kind::External && !url_scheme(options.url.value)) {
    return fail("build window: not an absolute URL: " + options.url.value);
  }
  auto w = std::make_shared<GtkShellWindow>(*this, std::move(options));
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(w->label(), w);
  }
  if (auto r = w->create(); !r) {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(w->label());
    return std::unexpected(r.error());
  }
  return std::static_pointer_cast<Window>(w);
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> GtkApp::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> out;
  for (auto& [l, w] : windows_) out.push_back(l);
  return out;
}

std::string GtkApp::window_label_of(WebKitWebView* webview) const {
  for (auto& [label, w] : windows_) {
    if (w->webview() == webview) return label;
  }
  return {};
}

void GtkApp::window_event(const WindowEvent& event) {
  for (auto& l : config_.window_listeners) l(*this, event);
}

void GtkApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto keep = it->second;  // destroyed after this call returns, not under the signal
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(it);
  }
  post_self([keep] {});
  if (config_.window_state.enabled) (void)window_state_.save();
  if (!exiting_ && ready_ && windows_.empty() && config_.exit_on_last_window_closed) {
    post_self([this] {
      if (windows_.empty()) do_exit(std::nullopt);
    });
  }
}

// --- events ---

Result<void> GtkApp::emit(std::string_view event, std::string_view payload_json) {
  if (!is_valid_event_name(event)) return fail("emit: invalid event name " + std::string(event));
  if (!base::json::parse(payload_json)) return fail("emit: payload is not valid JSON");
  std::string record = event_record_json(event, next_event_id_++, {}, payload_json);
  std::string script = "window.__TOVRA__&&window.__TOVRA__.__deliver(" + record + ");";
  auto job = [this, script = std::move(script), e = std::string(event),
              p = std::string(payload_json)] {
    for (auto& [label, w] : windows_) w->deliver_event_script(script);
    deliver_backend(e, p);
  };
  // In the order of the answers and events given before it (see PageOutbox).
  if (main_thread_.is_main_thread()) {
    page_outbox_->drain();
    job();
  } else {
    page_outbox_->push(
        [alive = std::weak_ptr<bool>(alive_), job = std::move(job)] {
          auto a = alive.lock();
          if (a && *a) job();
        },
        PageOutbox::Kind::Event);
  }
  return {};
}

Result<void> GtkApp::emit_to(std::string_view label, std::string_view event,
                             std::string_view payload_json) {
  if (!is_valid_event_name(event)) return fail("emit: invalid event name " + std::string(event));
  if (!base::json::parse(payload_json)) return fail("emit: payload is not valid JSON");
  std::string record = event_record_json(event, next_event_id_++, label, payload_json);
  std::string script = "window.__TOVRA__&&window.__TOVRA__.__deliver(" + record + ");";
  if (main_thread_.is_main_thread()) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("emit: window not found: " + std::string(label));
    page_outbox_->drain();
    it->second->deliver_event_script(script);
    return {};
  }
  page_outbox_->push(
      [this, alive = std::weak_ptr<bool>(alive_), l = std::string(label),
       script = std::move(script)] {
        auto a = alive.lock();
        if (!a || !*a) return;
        auto it = windows_.find(l);
        if (it != windows_.end()) it->second->deliver_event_script(script);
      },
      PageOutbox::Kind::Event);
  return {};
}

std::uint64_t GtkApp::listen(std::string event, EventListener listener) {
  auto id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}
void GtkApp::unlisten(std::uint64_t id) {
  listeners_.erase(id);
}

void GtkApp::deliver_backend(const std::string& event, const std::string& payload) {
  std::vector<EventListener> matching;
  for (auto& [id, entry] : listeners_) {
    if (entry.first == event) matching.push_back(entry.second);
  }
  for (auto& l : matching) l(event, payload);
}

// --- display ---

std::vector<Monitor> GtkApp::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    Monitor mon = describe_monitor(gdk_display_get_monitor(display, i));
    out.push_back(std::move(mon));
  }
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](auto& m) { return m.primary; })) {
    out.front().primary = true;
  }
  return out;
}

std::optional<Monitor> GtkApp::primary_monitor() {
  for (auto& m : monitors()) {
    if (m.primary) return m;
  }
  return std::nullopt;
}

Result<Position> GtkApp::cursor_position() {
  if (auto r = check_main("cursor position"); !r) return std::unexpected(r.error());
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("cursor position: no pointer device");
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return Position{x, y};
}

// --- menus ---

namespace {

struct MenuAction {
  GtkApp* app;
  std::string id;
  MenuRole role;
};

void menu_item_cb(GtkMenuItem* item, gpointer data) {
  auto* action = static_cast<MenuAction*>(data);
  if (GTK_IS_CHECK_MENU_ITEM(item) && action->id.empty()) return;
  action->app->menu_activated(action->id, action->role);
}
void free_menu_action(gpointer data, GClosure*) {
  delete static_cast<MenuAction*>(data);
}

}  // namespace

GtkWidget* GtkApp::build_menu_shell(const std::vector<MenuItem>& items, bool bar,
                                    GtkAccelGroup* group) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  for (const MenuItem& item : items) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItemKind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItemKind::Submenu:
        widget = gtk_menu_item_new_with_mnemonic(item.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                  build_menu_shell(item.children, false, group));
        break;
      case MenuItemKind::Check:
        widget = gtk_check_menu_item_new_with_mnemonic(item.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case MenuItemKind::Normal:
        widget = gtk_menu_item_new_with_mnemonic(item.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind == MenuItemKind::Normal || item.kind == MenuItemKind::Check) {
      g_signal_connect_data(widget, "activate", G_CALLBACK(menu_item_cb),
                            new MenuAction{this, item.id, item.role}, free_menu_action,
                            static_cast<GConnectFlags>(0));
      if (auto accel = to_gtk_accelerator(item.accelerator); accel && !item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accel->c_str(), &key, &mods);
        if (key != 0) {
          if (item.role != MenuRole::None || !group) {
            // Edit keys stay with the webview, which handles them itself; only show them.
            if (auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget)))) {
              gtk_accel_label_set_accel(label, key, mods);
            }
          } else {
            gtk_widget_add_accelerator(widget, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
          }
        }
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
  gtk_widget_show_all(shell);
  return shell;
}

void GtkApp::menu_activated(const std::string& id, MenuRole role) {
  if (role != MenuRole::None) {
    std::shared_ptr<GtkShellWindow> target;
    for (auto& [label, w] : windows_) {
      if (w->gtk_window() && gtk_window_is_active(w->gtk_window())) target = w;
    }
    if (!target) return;
    static const EditAction kActions[] = {EditAction::Cut,   EditAction::Copy,
                                          EditAction::Paste, EditAction::SelectAll,
                                          EditAction::Undo,  EditAction::Redo};
    (void)target->edit(kActions[static_cast<int>(role) - 1]);
    return;
  }
  if (id.empty()) return;
  if (page_menu_activated(*this, id)) return;
  for (auto& l : config_.menu_listeners) l(*this, id);
}

namespace {

// The same entries in the same places, with the same ids, roles and keys: only labels and
// enabled flags may differ.
bool same_menu_shape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].id != b[i].id || a[i].role != b[i].role ||
        a[i].accelerator != b[i].accelerator || a[i].checked != b[i].checked ||
        !same_menu_shape(a[i].children, b[i].children)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<void> GtkApp::set_app_menu(Menu menu) {
  if (auto r = check_main("set app menu"); !r) return r;
  // A menu that differs only in its texts and enabled flags changes the bars' items in place,
  // so that a menu the user has open stays open.
  const bool retitle = !menu.items.empty() && same_menu_shape(app_menu_.items, menu.items);
  app_menu_ = std::move(menu);
  for (auto& [label, w] : windows_) {
    if (w->options().menu_bar) {
      if (!retitle || !w->retitle_menu(app_menu_)) (void)w->set_menu(app_menu_);
    } else {
      w->install_menu_shortcuts(app_menu_);
    }
  }
  return {};
}

// --- tray ---

namespace {

// Hands the indicator an icon folder, and puts it on the default icon theme's search path too,
// once: an icon named without a file in the folder is still looked up there.
void set_indicator_icon_folder(AppIndicator* indicator, const std::filesystem::path& folder) {
  ensure_icon_search_path(gtk_icon_theme_get_default(), folder);
  app_indicator_set_icon_theme_path(indicator, folder.c_str());
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// The status icon shows the indicator's icon from its file: looked up by name in the icon theme,
// a badge written a moment ago is not there yet (the theme rereads its folders only every few
// seconds) and the icon would show as missing until a later change.
void sync_status_icon(AppIndicator* indicator) {
  auto* icon = static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kStatusIconKey));
  if (!icon) return;
  const gchar* name = app_indicator_get_icon(indicator);
  const gchar* folder = app_indicator_get_icon_theme_path(indicator);
  if (name && folder) {
    std::filesystem::path file = std::filesystem::path(folder) / (std::string(name) + ".png");
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      gtk_status_icon_set_from_file(icon, file.c_str());
    } else {
      gtk_status_icon_set_from_icon_name(icon, name);
    }
  } else if (name) {
    gtk_status_icon_set_from_icon_name(icon, name);
  }
  const gchar* title = app_indicator_get_title(indicator);
  gtk_status_icon_set_tooltip_text(icon, title ? title : "");
  gtk_status_icon_set_visible(icon,
                              app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE &&
                                  !g_object_get_data(G_OBJECT(indicator), kRegisteredKey));
}

void status_icon_changed_cb(AppIndicator* indicator, gpointer) {
  sync_status_icon(indicator);
}
void status_icon_status_cb(AppIndicator* indicator, const gchar*, gpointer) {
  sync_status_icon(indicator);
}

void popup_indicator_menu(AppIndicator* indicator) {
  GtkMenu* menu = app_indicator_get_menu(indicator);
  if (!menu) return;
  GdkEvent* event = gtk_get_current_event();
  gtk_menu_popup_at_pointer(menu, event);
  if (event) gdk_event_free(event);
}
// A left click is the application's to answer, when the button is released (the toolkit's own
// "activate" comes with the press); the menu opens on a right click only.
gboolean status_icon_release_cb(GtkStatusIcon*, GdkEventButton* event, gpointer indicator) {
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_RELEASE) return FALSE;
  if (auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(indicator), kAppKey))) {
    app->tray_clicked();
  }
  return TRUE;
}
void status_icon_popup_cb(GtkStatusIcon*, guint, guint, gpointer indicator) {
  popup_indicator_menu(static_cast<AppIndicator*>(indicator));
}
void status_icon_embedded_cb(GObject*, GParamSpec*, gpointer indicator) {
  if (auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(indicator), kAppKey))) {
    app->tray_shown_maybe_changed();
  }
}

// The indicator's fallback when no StatusNotifierWatcher runs: a status icon for the X display's
// system tray. The library's own fallback renames its icon right after creating it, which makes
// the toolkit create the icon's window again while the first one still waits for the size it
// asked for; the new window is then thawed once too often when the tray maps it (a GDK critical
// at every start with an XEmbed tray). This one is made once, with nothing to change afterwards.
GtkStatusIcon* indicator_fallback(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  g_object_set_data(G_OBJECT(indicator), kStatusIconKey, icon);
  sync_status_icon(indicator);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(status_icon_changed_cb),
                   icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(status_icon_status_cb),
                   icon);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(status_icon_release_cb), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(status_icon_popup_cb), indicator);
  g_signal_connect(icon, "notify::embedded", G_CALLBACK(status_icon_embedded_cb), indicator);
  status_icon_embedded_cb(nullptr, nullptr, indicator);
  return icon;
}

// A panel took the indicator over the bus: its status icon goes.
void indicator_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  g_signal_handlers_disconnect_by_data(icon, indicator);
  g_object_set_data(G_OBJECT(indicator), kStatusIconKey, nullptr);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
  status_icon_embedded_cb(nullptr, nullptr, indicator);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// Told when the item has registered with a watcher, and when it no longer is.
void indicator_connection_cb(AppIndicator* indicator, gboolean registered, gpointer) {
  if (auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(indicator), kAppKey))) {
    app->tray_registration_changed(registered);
  }
  status_icon_embedded_cb(nullptr, nullptr, indicator);
}

// The application's indicator: the library's, with the status-icon fallback above.
struct TrayIndicator {
  AppIndicator parent;
};
struct TrayIndicatorClass {
  AppIndicatorClass parent_class;
};

GType tray_indicator_type() {
  static const GType type = [] {
    auto class_init = [](gpointer klass, gpointer) {
      auto* indicator_class = APP_INDICATOR_CLASS(klass);
      indicator_class->fallback = indicator_fallback;
      indicator_class->unfallback = indicator_unfallback;
    };
    return g_type_register_static_simple(
        APP_INDICATOR_TYPE, "TovraTrayIndicator", sizeof(TrayIndicatorClass), class_init,
        sizeof(TrayIndicator), nullptr, static_cast<GTypeFlags>(0));
  }();
  return type;
}

AppIndicator* new_tray_indicator(GtkApp* app, const std::string& id, const std::string& icon_name) {
  auto* indicator =
      APP_INDICATOR(g_object_new(tray_indicator_type(), "id", id.c_str(), "icon-name",
                                 icon_name.c_str(), "category", "ApplicationStatus", nullptr));
  g_object_set_data(G_OBJECT(indicator), kAppKey, app);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(indicator_connection_cb), nullptr);
  return indicator;
}

}  // namespace

AppIndicator* new_page_tray_indicator(const std::string& id, const std::string& icon_name) {
  // The application's own fallback, without the application: a click on the status icon of a
  // page's tray opens its menu and tells the application's tray listeners nothing.
  return APP_INDICATOR(g_object_new(tray_indicator_type(), "id", id.c_str(), "icon-name",
                                    icon_name.c_str(), "category", "ApplicationStatus", nullptr));
}

namespace {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
bool status_icon_embedded(AppIndicator* indicator) {
  auto* icon = static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kStatusIconKey));
  return icon && gtk_status_icon_is_embedded(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

Result<void> GtkApp::create_tray(TrayOptions options) {
  if (auto r = check_main("create tray"); !r) return r;
  if (indicator_) return fail("create tray: a tray already exists");
  std::filesystem::path icon(options.icon_path);
  if (!options.icon_path.empty() && !std::filesystem::exists(icon)) {
    return fail("create tray: icon not found: " + options.icon_path);
  }
  tray_ = std::move(options);
  make_tray_indicator(icon.empty() ? "application-x-executable" : icon.stem().string(),
                      icon.empty() ? std::string() : icon.parent_path().string());
  watch_tray_watcher();
  return {};
}

void GtkApp::make_tray_indicator(const std::string& icon_name, const std::string& icon_folder) {
  std::string id = (config_.info.identifier.empty() ? config_.info.name : config_.info.identifier) +
                   "-" + tray_.id;
  tray_registered_ = false;
  indicator_ = new_tray_indicator(this, id, icon_name);
  if (!icon_folder.empty()) set_indicator_icon_folder(indicator_, icon_folder);
  app_indicator_set_icon_full(indicator_, icon_name.c_str(), tray_.tooltip.c_str());
  app_indicator_set_title(indicator_, tray_.tooltip.c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator_, GTK_MENU(build_menu_shell(tray_.menu.items, false, nullptr)));
  sync_status_icon(indicator_);
}

void GtkApp::watch_tray_watcher() {
  if (tray_watcher_watch_) return;
  tray_watcher_watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<GtkApp*>(self)->tray_watcher_present(true);
      },
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<GtkApp*>(self)->tray_watcher_present(false);
      },
      this, nullptr);
}

void GtkApp::tray_watcher_present(bool present) {
  tray_watcher_on_bus_ = present;
  if (present) {
    // A watcher that came (back) registers the item anew (the library asks it itself then).
    tray_registrations_ = 0;
    expect_tray_registration();
    return;
  }
  if (tray_registration_check_) g_source_remove(std::exchange(tray_registration_check_, 0));
  tray_registered_ = false;
  forget_own_tray_registration();
}

// The item is no longer the application's own registration: a status icon it hid shows again.
void GtkApp::forget_own_tray_registration() {
  if (!indicator_ || !g_object_get_data(G_OBJECT(indicator_), kRegisteredKey)) return;
  g_object_set_data(G_OBJECT(indicator_), kRegisteredKey, nullptr);
  sync_status_icon(indicator_);
}

void GtkApp::tray_registration_changed(bool registered) {
  tray_registered_ = registered;
  if (!registered) forget_own_tray_registration();
  if (registered) {
    if (tray_registration_check_) g_source_remove(std::exchange(tray_registration_check_, 0));
  } else if (tray_watcher_on_bus_) {
    expect_tray_registration();
  }
}

void GtkApp::expect_tray_registration() {
  if (!indicator_ || tray_registered_ || tray_registration_check_) return;
  tray_registration_check_ = g_timeout_add_seconds(
      kTrayRegistrationWaitSeconds,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        app->tray_registration_check_ = 0;
        app->tray_registration_overdue();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::tray_registration_overdue() {
  if (!indicator_ || tray_registered_ || !tray_watcher_on_bus_) return;
  if (tray_registrations_ >= kTrayRegistrationsAtMost) {
    g_warning("tray: the item did not register with the desktop's watcher");
    return;
  }
  ++tray_registrations_;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  std::string path(kItemPathPrefix);
  for (char c : std::string(app_indicator_get_id(indicator_))) {
    path += g_ascii_isalnum(c) ? c : '_';
  }
  struct Pending {
    GtkApp* app;
    std::weak_ptr<bool> alive;
    AppIndicator* indicator;
    std::string path;
  };
  // The item must be on the bus first: the library exports it once its connection is there.
  auto* pending = new Pending{this, alive_, indicator_, path};
  g_dbus_connection_call(
      bus, g_dbus_connection_get_unique_name(bus), path.c_str(), "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", kStatusNotifierItem, "Id"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        auto* bus = G_DBUS_CONNECTION(source);
        GVariant* id = g_dbus_connection_call_finish(bus, res, nullptr);
        if (pending->alive.expired() || pending->app->indicator_ != pending->indicator) {
          if (id) g_variant_unref(id);
          return;
        }
        if (!id) return pending->app->expect_tray_registration();
        g_variant_unref(id);
        GVariant* args = g_variant_new("(s)", pending->path.c_str());
        g_dbus_connection_call(
            bus, kStatusNotifierWatcher, kStatusNotifierWatcherPath, kStatusNotifierWatcher,
            "RegisterStatusNotifierItem", args, nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
              std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
              GVariant* answer =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
              if (answer) g_variant_unref(answer);
              GtkApp* app = pending->app;
              if (pending->alive.expired() || app->indicator_ != pending->indicator) return;
              if (!answer) return app->expect_tray_registration();
              g_object_set_data(G_OBJECT(app->indicator_), kRegisteredKey, GINT_TO_POINTER(1));
              sync_status_icon(app->indicator_);
              app->tray_registration_changed(true);
              app->tray_shown_maybe_changed();
            },
            pending.release());
      },
      pending);
  g_object_unref(bus);
}

Result<void> GtkApp::set_tray_menu(Menu menu) {
  if (auto r = check_main("set tray menu"); !r) return r;
  if (!indicator_) return fail("set tray menu: no tray");
  tray_.menu = std::move(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(build_menu_shell(tray_.menu.items, false, nullptr)));
  return {};
}

Result<void> GtkApp::set_tray_tooltip(std::string tooltip) {
  if (auto r = check_main("set tray tooltip"); !r) return r;
  if (!indicator_) return fail("set tray tooltip: no tray");
  tray_.tooltip = std::move(tooltip);
  app_indicator_set_title(indicator_, tray_.tooltip.c_str());
  sync_status_icon(indicator_);
  return {};
}

Result<void> GtkApp::set_tray_badge(std::uint32_t count, bool disconnected) {
  if (auto r = check_main("set tray badge"); !r) return r;
  if (!indicator_) return fail("set tray badge: no tray");
  if (tray_.icon_path.empty()) return fail("set tray badge: the tray has no icon to draw on");
  std::string previous = tray_icon_file_;
  // While the connection is down the disconnected icon stands in for the normal one.
  const std::string& base = disconnected && !tray_.disconnected_icon_path.empty()
                                ? tray_.disconnected_icon_path
                                : tray_.icon_path;
  if (count == 0) {
    std::filesystem::path icon(base);
    set_indicator_icon_folder(indicator_, icon.parent_path());
    app_indicator_set_icon_full(indicator_, icon.stem().c_str(), tray_.tooltip.c_str());
    tray_icon_file_.clear();
  } else {
    std::filesystem::path folder =
        std::filesystem::path(g_get_user_runtime_dir()) /
        (config_.info.identifier.empty() ? config_.info.name : config_.info.identifier);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    // A new name each time: indicator hosts cache icons by name.
    std::string name = "tray-badge-" + std::to_string(getpid()) + "-" + std::to_string(++tray_seq_);
    std::filesystem::path file = folder / (name + ".png");
    if (auto r = render_badge_png(base, count, file); !r) return r;
    set_indicator_icon_folder(indicator_, folder);
    app_indicator_set_icon_full(indicator_, name.c_str(), tray_.tooltip.c_str());
    tray_icon_file_ = file.string();
  }
  if (!previous.empty()) {
    std::error_code ec;
    std::filesystem::remove(previous, ec);
  }
  return {};
}

bool GtkApp::tray_shown_by_desktop() const {
  if (!indicator_) return false;
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  return connected || tray_registered_ || status_icon_embedded(indicator_);
}

void GtkApp::on_tray_shown_changed(std::function<void(bool shown)> listener) {
  tray_shown_listeners_.push_back(std::move(listener));
}

void GtkApp::on_tray_clicked(std::function<void()> listener) {
  tray_click_listeners_.push_back(std::move(listener));
}

void GtkApp::tray_clicked() {
  auto listeners = tray_click_listeners_;
  for (auto& l : listeners) l();
}

void GtkApp::tray_shown_maybe_changed() {
  const bool shown = tray_shown_by_desktop();
  if (shown == tray_shown_) return;
  tray_shown_ = shown;
  auto listeners = tray_shown_listeners_;
  for (auto& l : listeners) l(shown);
}

// --- global shortcuts ---

namespace {
struct ShortcutEntry {
  GtkApp* app;
  std::string accelerator;
};
void shortcut_cb(const char*, void* data) {
  auto* entry = static_cast<ShortcutEntry*>(data);
  entry->app->shortcut_pressed(entry->accelerator);
}
void free_shortcut(void* data) {
  delete static_cast<ShortcutEntry*>(data);
}
}  // namespace

void GtkApp::shortcut_pressed(const std::string& accelerator) {
  auto it = shortcuts_.find(accelerator);
  if (it != shortcuts_.end()) {
    auto handler = it->second;
    handler();
  }
}

Result<void> GtkApp::register_shortcut(std::string accelerator, std::function<void()> handler) {
  if (auto r = check_main("register shortcut"); !r) return r;
  if (!keybinder_ready_) {
    return fail("register shortcut " + accelerator +
                ": global shortcuts are not available on this display server");
  }
  auto keys = to_gtk_accelerator(accelerator);
  if (!keys) return fail("register shortcut: cannot read " + accelerator);
  if (shortcuts_.contains(accelerator)) {
    return fail("register shortcut: " + accelerator + " is already registered");
  }
  if (!keybinder_bind_full(keys->c_str(), shortcut_cb, new ShortcutEntry{this, accelerator},
                           free_shortcut)) {
    return fail("register shortcut " + accelerator + ": the key is taken or cannot be grabbed");
  }
  shortcuts_.emplace(std::move(accelerator), std::move(handler));
  return {};
}

Result<void> GtkApp::unregister_shortcut(std::string_view accelerator) {
  if (auto r = check_main("unregister shortcut"); !r) return r;
  auto it = shortcuts_.find(accelerator);
  if (it == shortcuts_.end()) {
    return fail("unregister shortcut: " + std::string(accelerator) + " is not registered");
  }
  auto keys = to_gtk_accelerator(accelerator);
  if (keys) keybinder_unbind_all(keys->c_str());
  shortcuts_.erase(it);
  return {};
}

// --- clipboard, opener ---

Result<void> GtkApp::write_clipboard_text(std::string text) {
  if (auto r = check_main("write clipboard"); !r) return r;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return {};
}

namespace {
void clipboard_text_cb(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
      static_cast<std::function<void(std::optional<std::string>)>*>(data));
  (*done)(text ? std::optional<std::string>(text) : std::nullopt);
}
}  // namespace

void GtkApp::read_clipboard_text(std::function<void(std::optional<std::string>)> done) {
  if (!main_thread_.is_main_thread()) return done(std::nullopt);
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text_cb,
                             new std::function<void(std::optional<std::string>)>(std::move(done)));
}

namespace {
// The most type names read from the clipboard's owner (another program): a text offers a handful,
// a picture or files a few dozen.
constexpr gint kMaxClipboardTypes = 256;

void clipboard_targets_cb(GtkClipboard*, GdkAtom* atoms, gint n_atoms, gpointer data) {
  std::unique_ptr<std::function<void(std::vector<std::string>)>> done(
      static_cast<std::function<void(std::vector<std::string>)>*>(data));
  std::vector<std::string> types;
  for (gint i = 0; atoms && i < std::min(n_atoms, kMaxClipboardTypes); ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (!name) continue;
    // What every owner offers beside its content, not content itself.
    const std::string_view n(name);
    if (n != "TARGETS" && n != "TIMESTAMP" && n != "MULTIPLE" && n != "SAVE_TARGETS") {
      types.emplace_back(n);
    }
    g_free(name);
  }
  (*done)(std::move(types));
}
}  // namespace

void GtkApp::read_clipboard_types(std::function<void(std::vector<std::string>)> done) {
  if (!main_thread_.is_main_thread()) return done({});
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_targets_cb,
                                new std::function<void(std::vector<std::string>)>(std::move(done)));
}

Result<void> GtkApp::open_url(std::string_view url) {
  if (auto r = check_main("open url"); !r) return r;
  if (!url_scheme(url)) return fail("open url: not an absolute URL: " + std::string(url));
  std::string u(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("open url " + u + ": " + message);
  }
  return {};
}

Result<void> GtkApp::open_path(std::string_view path) {
  if (auto r = check_main("open path"); !r) return r;
  std::string p(path);
  GFile* file = g_file_new_for_path(p.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("open " + p + ": " + message);
  }
  return {};
}

namespace {
struct RevealJob {
  std::string parent_uri;
};
void reveal_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  g_clear_error(&error);
  // No file manager service: open the folder instead.
  g_app_info_launch_default_for_uri(job->parent_uri.c_str(), nullptr, nullptr);
}
}  // namespace

Result<void> GtkApp::reveal_in_folder(std::string_view path) {
  if (auto r = check_main("reveal in folder"); !r) return r;
  std::string p(path);
  GFile* file = g_file_new_for_path(p.c_str());
  gchar* uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  gchar* parent_uri = parent ? g_file_get_uri(parent) : g_strdup(uri);
  if (parent) g_object_unref(parent);
  g_object_unref(file);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto* job = new RevealJob{parent_uri};
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, reveal_done, job);
    g_object_unref(bus);
  } else {
    g_app_info_launch_default_for_uri(parent_uri, nullptr, nullptr);
    delete job;
  }
  g_free(uri);
  g_free(parent_uri);
  return {};
}

// --- dialogs ---

namespace {
struct FileDialogJob {
  std::function<void(Result<std::vector<std::string>>)> done;
};
void file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileDialogJob> job(static_cast<FileDialogJob*>(data));
  std::vector<std::string> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      picked.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  job->done(std::move(picked));
}
struct MessageJob {
  std::function<void(bool)> done;
};
void message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageJob> job(static_cast<MessageJob*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  job->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

// Where a save starts when the caller names no folder: the user's documents folder (XDG), else
// the home folder.
std::string default_save_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  const char* home = g_get_home_dir();
  return home ? std::string(home) : std::string();
}

}  // namespace

void GtkApp::file_dialog(FileDialogOptions options,
                         std::function<void(Result<std::vector<std::string>>)> done) {
  if (auto r = check_main("file dialog"); !r) return done(std::unexpected(r.error()));
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  switch (options.mode) {
    case FileDialogOptions::Mode::SaveFile:
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      accept = "_Save";
      break;
    case FileDialogOptions::Mode::SelectFolder:
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      accept = "_Select";
      break;
    default:
      break;
  }
  GtkWindow* parent = nullptr;
  if (auto it = windows_.find(options.parent); it != windows_.end())
    parent = it->second->gtk_window();
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.c_str(), parent, action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.mode == FileDialogOptions::Mode::OpenFiles);
  if (options.mode == FileDialogOptions::Mode::SaveFile) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_name.empty())
      gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
  }
  // A save asked for without a folder that exists starts in the user's documents (home without
  // them), never in the folder the process was started from.
  std::string folder = options.default_path;
  if (options.mode == FileDialogOptions::Mode::SaveFile &&
      (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))) {
    folder = default_save_folder();
  }
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  for (auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(file_dialog_response),
                   new FileDialogJob{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkApp::message_dialog(MessageDialogOptions options, std::function<void(bool)> done) {
  if (!main_thread_.is_main_thread()) return done(false);
  GtkWindow* parent = nullptr;
  if (auto it = windows_.find(options.parent); it != windows_.end())
    parent = it->second->gtk_window();
  GtkButtonsType buttons =
      options.buttons == MessageDialogOptions::Buttons::Ok
          ? GTK_BUTTONS_OK
          : (options.buttons == MessageDialogOptions::Buttons::YesNo ? GTK_BUTTONS_YES_NO
                                                                     : GTK_BUTTONS_OK_CANCEL);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      options.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, buttons, "%s",
      options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(message_response),
                   new MessageJob{std::move(done)});
  gtk_widget_show(dialog);
}

void GtkApp::show_about_dialog(std::string title, std::string product_name,
                               std::string close_label) {
  if (!main_thread_.is_main_thread()) return;
  GtkWindow* parent = nullptr;
  for (auto& [label, w] : windows_) {
    if (w->gtk_window() && gtk_window_is_active(w->gtk_window())) parent = w->gtk_window();
  }
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, product_name.c_str());
  gtk_about_dialog_set_version(about, config_.info.version.c_str());
  // The application's own icon (the tray's picture); without one the dialog would show the
  // theme's "image missing" placeholder, since the icon is not installed in a theme when the app
  // runs from its build folder.
  std::error_code exists;
  if (!tray_.icon_path.empty() && std::filesystem::is_regular_file(tray_.icon_path, exists)) {
    if (GdkPixbuf* logo = gdk_pixbuf_new_from_file_at_size(tray_.icon_path.c_str(), 64, 64, nullptr)) {
      gtk_about_dialog_set_logo(about, logo);
      g_object_unref(logo);
    }
  } else {
    gtk_about_dialog_set_logo_icon_name(about, "application-x-executable");
  }
  // After the program name, which sets the toolkit's own "About {name}" in the system's language.
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog),
                                                             GTK_RESPONSE_DELETE_EVENT);
      close && GTK_IS_BUTTON(close) && !close_label.empty()) {
    gtk_button_set_label(GTK_BUTTON(close), close_label.c_str());
  }
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// --- entry ---

int run(AppBuilder builder, int argc, char** argv) {
  bool restart = false;
  int code = 0;
  {
    GtkApp app(builder.take(), argc, argv);
    code = app.run();
    restart = app.restart_requested();
  }
  if (restart) {
    execv("/proc/self/exe", argv);
    std::perror("restart: execv /proc/self/exe");
  }
  return code;
}

}  // namespace shell::gtk
