/*
 * Gathers the application's configuration through chained setters and, at run time, routes the
 * calls pages make. `dispatch_invoke` is the way in: a "plugin:" command goes to `run_builtin`,
 * which checks permission and then picks by component and name, while other commands pass the
 * guard and the page check before they reach the application's handler. Arguments are read
 * leniently, with a wrong type counting as absent. A call may be answered just once, so the
 * helpers tell their callers, by return value or by returning at once, whether the responder has
 * been used.
 */
#include "shell/api/builder.hpp"

#include "base/json/value.hpp"
#include "base/text/text.hpp"
#include "json_text.hpp"
#include "plugin_commands.hpp"
#include "shell/api/opener.hpp"
#include "shell/api/picked_files.hpp"
#include "shell/api/url_util.hpp"

namespace shell {

// This and the other setters that assign keep the last value given, so a second call replaces the
// first. Each returns the builder for chaining.
AppBuilder& AppBuilder::info(AppInfo info) {
  config_.info = std::move(info);
  return *this;
}
AppBuilder& AppBuilder::app_scheme(std::string name, SchemeHandler handler) {
  config_.app_scheme = std::move(name);
  config_.app_scheme_handler = std::move(handler);
  return *this;
}
// Schemes add up over calls, unlike the one application scheme above.
AppBuilder& AppBuilder::register_scheme(std::string name, SchemeHandler handler,
                                        SchemeOptions options) {
  config_.schemes.push_back({std::move(name), std::move(handler), options});
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<Result<void>(App&)> hook) {
  config_.setup = std::move(hook);
  return *this;
}
// Run, window and menu listeners are appended in call order, and none replaces another.
AppBuilder& AppBuilder::on_run_event(std::function<void(App&, const RunEvent&)> listener) {
  config_.run_listeners.push_back(std::move(listener));
  return *this;
}
AppBuilder& AppBuilder::on_window_event(std::function<void(App&, const WindowEvent&)> listener) {
  config_.window_listeners.push_back(std::move(listener));
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(std::function<void(App&, const std::string&)> listener) {
  config_.menu_listeners.push_back(std::move(listener));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  config_.invoke_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::invoke_guard(InvokeGuard guard) {
  config_.invoke_guard = std::move(guard);
  return *this;
}
AppBuilder& AppBuilder::capability_check(CapabilityCheck check) {
  config_.capability_check = std::move(check);
  return *this;
}
AppBuilder& AppBuilder::reveal_check(RevealCheck check) {
  config_.reveal_check = std::move(check);
  return *this;
}
AppBuilder& AppBuilder::single_instance(
    std::function<void(App&, std::vector<std::string>, std::string)> on_second_instance) {
  config_.on_second_instance = std::move(on_second_instance);
  return *this;
}
AppBuilder& AppBuilder::deep_links(std::vector<std::string> schemes,
                                   std::function<void(App&, std::vector<std::string>)> handler) {
  config_.deep_link_schemes = std::move(schemes);
  config_.on_deep_link = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::window_state(WindowStateOptions options) {
  config_.window_state = std::move(options);
  return *this;
}
AppBuilder& AppBuilder::data_directory(std::filesystem::path folder) {
  config_.data_directory = std::move(folder);
  return *this;
}
AppBuilder& AppBuilder::exit_on_last_window_closed(bool on) {
  config_.exit_on_last_window_closed = on;
  return *this;
}

namespace {

// The longest part of a caller's value (a command name, a window label, an origin) that a refusal
// of an outside page repeats; a longer one is cut on a character boundary and marked with "…".
constexpr std::size_t kMaxEchoedBytes = 120;

// The limit counts bytes of the value and leaves out the mark: 121 ASCII letters come back as the
// first 120 plus the ellipsis.
std::string echoed(std::string_view value) {
  if (value.size() <= kMaxEchoedBytes) return std::string(value);
  return std::string(base::text::utf8_prefix(value, kMaxEchoedBytes)) + "\u2026";
}

// Arguments that are not a JSON object read as an empty one: every member is then absent.
base::json::Value parse_args(const Payload& payload) {
  // A payload that carries a parsed value is used directly; the text is parsed just when there is
  // none. Malformed text ends as an empty object too, so commands report a missing argument and
  // not a syntax error.
  if (payload.value) {
    return payload.value->is_object() ? *payload.value : base::json::Value::empty_object();
  }
  auto parsed = base::json::parse(payload.json);
  if (!parsed || !parsed->is_object()) return base::json::Value::empty_object();
  return std::move(*parsed);
}
// An absent member and one of another type give the same empty result: {"title": 5} reads as
// having no title.
std::optional<std::string> string_member(const base::json::Value& args, std::string_view key) {
  const base::json::Value* v = args.find(key);
  if (!v || !v->as_string()) return std::nullopt;
  return *v->as_string();
}
std::optional<bool> bool_member(const base::json::Value& args, std::string_view key) {
  const base::json::Value* v = args.find(key);
  if (!v || !v->as_bool()) return std::nullopt;
  return *v->as_bool();
}
using json_text::monitor_json;
using json_text::position_json;
using json_text::quote;
using json_text::size_json;
// A JSON array of the items, each written by `item`.
template <class Items, class Item>
std::string array_json(const Items& items, Item item) {
  std::string out(1, '[');
  for (const auto& x : items) {
    // Before the first item `out` holds just the bracket, so a longer text means a comma is due.
    // This relies on `item` never writing empty text. No items give "[]".
    if (out.size() > 1) out += ',';
    out += item(x);
  }
  out += ']';
  return out;
}
std::string bool_json(bool b) {
  return b ? "true" : "false";
}

// `to_json` runs on success alone, so it may use the value without a check.
template <class T, class F>
void answer_with(Responder& r, const Result<T>& result, F&& to_json) {
  if (!result) {
    r.reject_message(result.error().message);
  } else {
    r.resolve(to_json(*result));
  }
}
// Success without a value reaches the page as null.
void answer_void(Responder& r, const Result<void>& result) {
  if (!result) {
    r.reject_message(result.error().message);
  } else {
    r.resolve("null");
  }
}

// Returns true once `r` has been answered, with a failure as well as a result, and false with `r`
// untouched when the name is not one of these. The caller relies on that to decide whether it may
// still answer.
bool window_command(App& app, std::string_view name, const InvokeRequest& req, Responder& r) {
  const base::json::Value args = parse_args(req.payload);
  // A page may name another window by label; without one the command acts on the window it came
  // from.
  std::string label = string_member(args, "label").value_or(req.window_label);
  auto w = app.window(label);
  // Stands as a condition in the chain below. When the window is missing it rejects and its empty
  // branch ends the chain, so each branch after it can use `w` unchecked.
  auto need = [&]() -> bool {
    if (w) return true;
    r.reject_message("window not found: " + echoed(label));
    return false;
  };
  // The first four commands concern the whole application and come before the `need` test, so they
  // work even when the label matches no window.
  if (name == "available_monitors") {
    r.resolve(array_json(app.monitors(), monitor_json));
  } else if (name == "primary_monitor") {
    auto m = app.primary_monitor();
    r.resolve(m ? monitor_json(*m) : "null");
  } else if (name == "cursor_position") {
    answer_with(r, app.cursor_position(), position_json);
  } else if (name == "get_all_windows") {
    r.resolve(array_json(app.window_labels(), quote));
  } else if (!need()) {
  } else if (name == "close") {
    answer_void(r, w->close());
  } else if (name == "destroy") {
    answer_void(r, w->destroy());
  } else if (name == "minimize") {
    answer_void(r, w->minimize());
  } else if (name == "unminimize") {
    answer_void(r, w->unminimize());
  } else if (name == "maximize") {
    answer_void(r, w->maximize());
  } else if (name == "unmaximize") {
    answer_void(r, w->unmaximize());
  } else if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
    auto m = w->is_maximized();
    // `reject_message` returns nothing; the comma expression lets one statement reject and still
    // return true for "answered".
    if (!m) return r.reject_message(m.error().message), true;
    // The state just read picks the action: a maximized window is restored, another one is
    // maximized.
    answer_void(r, *m ? w->unmaximize() : w->maximize());
  } else if (name == "show") {
    answer_void(r, w->show());
  } else if (name == "hide") {
    answer_void(r, w->hide());
  } else if (name == "set_focus") {
    answer_void(r, w->focus());
  } else if (name == "center") {
    answer_void(r, w->center());
  } else if (name == "start_dragging") {
    answer_void(r, w->start_dragging());
  } else if (name == "set_title") {
    // The title is accepted under either key, and "value" wins when both are strings.
    auto title = string_member(args, "value");
    if (!title) title = string_member(args, "title");
    if (!title) return r.reject_message("set_title: missing title"), true;
    answer_void(r, w->set_title(*title));
  } else if (name == "set_fullscreen") {
    // Without a boolean "value" the command enters fullscreen; leaving it takes an explicit false.
    answer_void(r, w->set_fullscreen(bool_member(args, "value").value_or(true)));
  } else if (name == "title") {
    answer_with(r, w->title(), [](const std::string& t) { return quote(t); });
  } else if (name == "is_maximized") {
    answer_with(r, w->is_maximized(), bool_json);
  } else if (name == "is_minimized") {
    answer_with(r, w->is_minimized(), bool_json);
  } else if (name == "is_focused") {
    answer_with(r, w->is_focused(), bool_json);
  } else if (name == "is_visible") {
    answer_with(r, w->is_visible(), bool_json);
  } else if (name == "is_fullscreen") {
    answer_with(r, w->is_fullscreen(), bool_json);
  } else if (name == "inner_size") {
    answer_with(r, w->inner_size(), size_json);
  } else if (name == "outer_position") {
    answer_with(r, w->outer_position(), position_json);
  } else if (name == "scale_factor") {
    answer_with(r, w->scale_factor(), [](double f) { return std::to_string(f); });
  } else if (name == "current_monitor") {
    answer_with(r, w->current_monitor(), [](const std::optional<Monitor>& m) {
      return m ? monitor_json(*m) : std::string("null");
    });
  } else {
    // No answer has been given here, so the caller can try elsewhere.
    return false;
  }
  return true;
}

// Takes the responder by value because the answer comes from the dialog's callback, which may run
// after this function has returned.
void open_dialog(App& app, const InvokeRequest& req, Responder r) {
  const base::json::Value args = parse_args(req.payload);
  FileDialogOptions o;
  bool multiple = bool_member(args, "multiple").value_or(false);
  bool directory = bool_member(args, "directory").value_or(false);
  // "directory" wins over "multiple" for the kind of dialog. With both set a folder dialog opens,
  // yet the answer is still an array, as "multiple" alone decides its shape.
  o.mode = directory ? FileDialogOptions::Mode::SelectFolder
                     : (multiple ? FileDialogOptions::Mode::OpenFiles
                                 : FileDialogOptions::Mode::OpenFile);
  o.title = string_member(args, "title").value_or("");
  o.default_path = string_member(args, "defaultPath").value_or("");
  // The dialog belongs to the calling window; the page cannot choose another.
  o.parent = req.window_label;
  const base::json::Value* filters = args.find("filters");
  if (const base::json::Array* list = filters ? filters->as_array() : nullptr) {
    for (const base::json::Value& f : *list) {
      FileFilter filter;
      filter.name = string_member(f, "name").value_or("");
      const base::json::Value* exts = f.find("extensions");
      if (const base::json::Array* patterns = exts ? exts->as_array() : nullptr) {
        for (const base::json::Value& e : *patterns) {
          // Extensions come without a dot or star, so "png" becomes "*.png". Entries that are not
          // strings are skipped.
          if (const auto* ext = e.as_string()) filter.patterns.push_back("*." + *ext);
        }
      }
      o.filters.push_back(std::move(filter));
    }
  }
  // The callback must own the responder until the dialog ends. A shared pointer lets copies of the
  // callback answer through the same one.
  auto responder = std::make_shared<Responder>(std::move(r));
  // The files chosen here are the ones a page may later hand back for reading.
  app.manage(std::make_shared<PickedFiles>());
  // Chosen folders are not recorded: `picks` stays null for them and the callback skips the step.
  std::shared_ptr<PickedFiles> picks = directory ? nullptr : app.state<PickedFiles>();
  app.file_dialog(std::move(o), [responder, multiple,
                                 picks](Result<std::vector<std::string>> picked) {
    if (!picked) return responder->reject_message(picked.error().message);
    // An empty choice is answered with null. This test must come before `front()`, which is
    // undefined on an empty list.
    if (picked->empty()) return responder->resolve("null");
    // Recorded before the answer goes out, so the page cannot ask for a file before its path is
    // listed.
    if (picks) picks->add(*picked);
    if (!multiple) return responder->resolve(quote(picked->front()));
    responder->resolve(array_json(*picked, quote));
  });
}

// Needs a command that starts with "plugin:", which `dispatch_invoke` has checked; the fixed cut
// of 7 characters depends on it. "plugin:window|close" splits at the bar into component "window"
// and name "close".
void run_builtin(App& app, const AppConfig& config, Invoke&& invoke) {
  const InvokeRequest& req = invoke.request;
  Responder& r = invoke.responder;
  std::string_view rest = std::string_view(req.command).substr(7);  // after "plugin:"
  auto bar = rest.find('|');
  if (bar == std::string_view::npos)
    return r.reject_message("Command " + echoed(req.command) + " not found");
  std::string_view component = rest.substr(0, bar);
  std::string_view name = rest.substr(bar + 1);

  CapabilityRequest cap{req.command, req.window_label, req.webview_label,
                        req.origin,  req.is_app_page,  req.payload.json};
  // When the application supplies a check, its verdict alone decides, even for the application's
  // own pages. Without one, just those pages may use built-in commands.
  bool allowed = config.capability_check ? config.capability_check(cap) : req.is_app_page;
  // The commands below read JSON arguments, so a payload of raw bytes is refused even where the
  // capability is granted.
  if (!allowed || req.payload.is_bytes) {
    return r.reject_message(echoed(req.command) + " not allowed on window " +
                            echoed(req.window_label) + " at " + echoed(req.origin));
  }
  const base::json::Value args = parse_args(req.payload);
  // A branch returns when it has answered. A known component with an unknown name drops out of the
  // chain, with `r` still unused, to the page commands at the end.
  if (component == "app") {
    if (name == "name") return r.resolve(quote(app.info().name));
    if (name == "version") return r.resolve(quote(app.info().version));
    if (name == "identifier") return r.resolve(quote(app.info().identifier));
  } else if (component == "event") {
    // Both are acknowledged with null and need no arguments; nothing is registered here.
    if (name == "listen" || name == "unlisten") return r.resolve("null");
    auto event = string_member(args, "event");
    const base::json::Value* payload_value = args.find("payload");
    // The payload is turned back into JSON text for `emit`; an absent one is sent as null.
    std::string payload = payload_value ? payload_value->to_string() : "null";
    if (!event) return r.reject_message("emit: missing event name");
    if (name == "emit") return answer_void(r, app.emit(*event, payload));
    if (name == "emit_to") {
      auto target = string_member(args, "target");
      if (!target) return r.reject_message("emit_to: missing target");
      return answer_void(r, app.emit_to(*target, *event, payload));
    }
  } else if (component == "window") {
    if (window_command(app, name, req, r)) return;
  } else if (component == "webview") {
    // Webview commands act on the calling window and read no label from the arguments, unlike the
    // window commands.
    auto w = app.window(req.window_label);
    if (!w) return r.reject_message("window not found: " + echoed(req.window_label));
    if (name == "internal_toggle_devtools") {
      // The toggle needs the present state, so a failed query is reported and neither opens nor
      // closes the tools.
      auto open = w->is_devtools_open();
      if (!open) return r.reject_message(open.error().message);
      return answer_void(r, *open ? w->close_devtools() : w->open_devtools());
    }
    if (name == "set_webview_focus") return answer_void(r, w->focus());
  } else if (component == "clipboard-manager") {
    if (name == "write_text") {
      auto text = string_member(args, "text");
      if (!text) return r.reject_message("write_text: missing text");
      return answer_void(r, app.write_clipboard_text(*text));
    }
  } else if (component == "opener") {
    if (name == "open_url") {
      auto url = string_member(args, "url");
      // What gets opened is the address `openable_url` returns, not the page's own text. A missing
      // address and a refused one end in the same rejection.
      auto openable = url ? openable_url(*url) : std::nullopt;
      if (!openable) {
        constexpr std::size_t kMaxEchoed = 256;
        // An address over 256 bytes is left out of the message altogether, not shortened as
        // `echoed` would do.
        std::string shown = url && url->size() <= kMaxEchoed ? *url : std::string();
        return r.reject_message("Not allowed to open url " + shown);
      }
      return answer_void(r, app.open_url(*openable));
    }
    if (name == "reveal_item_in_dir") {
      auto path = string_member(args, "path");
      if (!path) return r.reject_message("reveal_item_in_dir: missing path");
      // Revealing is off unless the application supplies a check. The check's result is the path
      // shown in the folder, so it can replace the one the page sent.
      if (!config.reveal_check) return r.reject_message("reveal_item_in_dir: not allowed");
      auto shown = config.reveal_check(app, *path);
      if (!shown) return r.reject_message(shown.error().message);
      return answer_void(r, app.reveal_in_folder(*shown));
    }
  } else if (component == "dialog") {
    // The responder is moved away, so this must return at once: `r` may not be used below.
    if (name == "open") return open_dialog(app, req, std::move(r));
  } else if (component == "deep-link") {
    if (name == "get_current") {
      auto urls = app.launch_urls();
      // No launch addresses are reported as null, not as an empty array.
      if (urls.empty()) return r.resolve("null");
      return r.resolve(array_json(urls, quote));
    }
  }
  // Reached with `r` unanswered, whichever component was named. The last rejection runs just when
  // this call reports that it did not take the command.
  if (run_page_command(app, req, component, name, args, r)) return;
  r.reject_message("Command " + echoed(req.command) + " not found");
}

}  // namespace

// Built-in commands branch off first, so neither the application's guard nor its handler sees
// them; `run_builtin` does its own permission check.
void dispatch_invoke(App& app, const AppConfig& config, Invoke&& invoke) {
  const InvokeRequest& req = invoke.request;
  if (req.command.starts_with("plugin:")) {
    run_builtin(app, config, std::move(invoke));
    return;
  }
  // The application's guard speaks first, so that a window it refuses by label (the sign-in
  // window, whatever page it shows) is told so in the guard's words.
  if (config.invoke_guard) {
    GuardDecision decision = config.invoke_guard(req);
    if (!decision.allowed) {
      // The guard's `error_json` is sent as it stands and so has to be JSON already; an empty one
      // is replaced by a standard message, quoted here.
      invoke.responder.reject(decision.error_json.empty()
                                  ? quote("Command " + echoed(req.command) + " refused")
                                  : decision.error_json);
      return;
    }
  }
  if (!req.is_app_page) {
    // Outside pages, previews and sign-in windows never reach the application's commands.
    invoke.responder.reject_message("Command " + echoed(req.command) + " is not allowed from " +
                                    echoed(req.origin));
    return;
  }
  // `req` refers into `invoke`, which is moved into the handler below, so the name is copied first
  // for the last message.
  std::string name = req.command;
  // Taken before the move as well, so that a command the handler does not know can still be
  // answered here.
  Responder fallback = invoke.responder.alias();
  bool known = config.invoke_handler && config.invoke_handler(app, std::move(invoke));
  // A handler may return false after answering. The `answered` test keeps this from being a second
  // answer, which would abort the process.
  if (!known && !fallback.answered()) fallback.reject_message("Command " + name + " not found");
}

}  // namespace shell
