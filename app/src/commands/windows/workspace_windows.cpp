/*
 * Opens the task board and bridge explorer windows of a workspace, with one window per label. A
 * command trims and checks its request, writes it as a JSON payload, derives the label from the
 * source and the workspace, and passes both to the main thread. There the label decides: an open
 * window receives the payload by script and is brought forward, while a new one is built hidden
 * with the payload in an init script, then placed, shown and focused. The label is all that ties a
 * later request to its window, so a change in how it is built changes which requests share one.
 */
#include "app/commands/windows/workspace_windows.hpp"

#include "app/commands/core/state_call.hpp"
#include "app/commands/windows/auxiliary_window_open.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/window_contract.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "shell/api/app.hpp"

// Explicit instantiation puts the JSON record code of the request type into this translation unit;
// a second such definition elsewhere would break the one-definition rule.
template struct base::json::Record<app::commands::OpenTaskBoardWindowRequest>;
template struct base::json::Record<app::commands::OpenBridgeExplorerWindowRequest>;

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using matrix_core::CoreError;

constexpr std::string_view kTarget = "app::windows";

void trim(std::string& text) {
  text = std::string(base::text::trim(text));
}
// Text that is blank after trimming becomes an absent value, so a source id of spaces leads to the
// same label as no source id.
void trim(std::optional<std::string>& text) {
  if (!text) return;
  trim(*text);
  if (text->empty()) text.reset();
}
// Zero counts as not given. An absent value stays absent, and other values pass unchanged.
template <class T>
void drop_zero(std::optional<T>& value) {
  if (value && *value == 0) value.reset();
}

// Not empty, no backslash, no "://", no leading "/", and no empty, "." or ".." part.
bool valid_bridge_provider(std::string_view provider) {
  // The test for empty has to come first, since front() is undefined on an empty view.
  if (provider.empty() || provider.find('\\') != std::string_view::npos ||
      provider.find("://") != std::string_view::npos || provider.front() == '/') {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = provider.find('/', start);
    // For "a/b" the parts are "a" and "b". At the last part `end` is npos, and the huge length is
    // cut by substr to what is left. A trailing slash, as in "a/", sets `start` to the size, which
    // substr still accepts; it gives an empty part, and the name is refused.
    std::string_view part = provider.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// A template because the two request types share only the names of these fields.
template <class Request>
matrix_core::CoreResult<void> check_workspace(const Request& r) {
  return check_workspace_fields(r.workspace_id, r.workspace_name, r.bridge_provider);
}

// An absent source type counts as "hosted" and an absent id as "default", so a request that names
// these outright reaches the same window. With the prefix "task-board-" and the workspace "ws_1"
// alone the label is task-board-hosted-default-ws_5F1.
std::string base_label(std::string_view prefix, const std::optional<std::string>& source_type,
                       const std::optional<std::string>& source_id, std::string_view workspace_id) {
  return std::string(prefix) + label_safe(source_type.value_or("hosted")) + "-" +
         label_safe(source_id.value_or("default")) + "-" + label_safe(workspace_id);
}

// How one kind of workspace window looks and is told about a new payload.
struct WindowKind {
  std::string_view page;
  settings::UiText title;  // with the workspace's name
  shell::Size size;
  shell::Size min_size;
  // A new window finds its first payload in the global `init_global`; an open one gets later
  // payloads through the function `receive`. A page has to know both names.
  std::string_view init_global;
  std::string_view receive;
  // The error texts are prefixes and end in ": ", as the cause is appended directly.
  std::string_view update_error;
  std::string_view open_error;
};

// The kinds have static storage, which lets the main-thread job hold a plain reference to one.
constexpr WindowKind kTaskBoard{"pages/task-board.html",
                                settings::UiText::TasksWindowTitle,
                                {1180, 780},
                                {860, 520},
                                "__MessengerTaskBoard_initialPayload__",
                                "__MessengerTaskBoard_receive__",
                                "update task board window: ",
                                "open task board window: "};
constexpr WindowKind kBridgeExplorer{"pages/bridge-explorer.html",
                                     settings::UiText::WorkspaceWindowTitle,
                                     {1100, 760},
                                     {760, 480},
                                     "__MessengerBridgeExplorer_initialPayload__",
                                     "__MessengerBridgeExplorer_receive__",
                                     "update bridge explorer window: ",
                                     "open bridge explorer window: "};

// Pushes the payload into the open window of the label, or opens the window with it. On the
// main thread.
matrix_core::CoreResult<void> show_workspace_window(shell::App& app, const WindowKind& kind,
                                                    const std::string& label,
                                                    const std::string& workspace_name,
                                                    const std::string& payload) {
  if (auto open = app.window(label)) {
    // The script tests for the function before it calls it, so a page that has not defined it
    // skips the call and raises no script error. The payload goes in bare, because JSON text is
    // also a JavaScript expression.
    std::string script = "window." + std::string(kind.receive) + " && window." +
                         std::string(kind.receive) + "(" + payload + ");";
    if (auto r = open->evaluate_script(std::move(script)); !r) {
      return std::unexpected(CoreError::other(std::string(kind.update_error) + r.error().message));
    }
    // Brought forward as well as it goes; a refusal changes nothing for the page.
    (void)open->show();
    (void)open->unminimize();
    (void)open->focus();
    return {};
  }
  shell::WindowOptions options;
  options.label = label;
  options.url = shell::WindowUrl::app(std::string(kind.page));
  options.page_tooltips = true;
  options.title = settings::ui_text(app, kind.title, workspace_name);
  options.inner_size = kind.size;
  options.min_inner_size = kind.min_size;
  // Hidden until it has been placed; otherwise the window could be seen to jump from its first
  // position.
  options.visible = false;
  options.init_scripts = {"window." + std::string(kind.init_global) + " = " + payload + ";"};
  // The pin script goes to the front of the list, ahead of the payload. A label that cannot be
  // pinned adds nothing.
  if (auto pin = window_pin_init_script(app, options.label))
    options.init_scripts.insert(options.init_scripts.begin(), std::move(*pin));
  options.on_navigation = allow_entry_navigation(label, std::string(kind.page));
  auto built = app.build_window(std::move(options));
  if (!built) {
    return std::unexpected(CoreError::other(std::string(kind.open_error) + built.error().message));
  }
  // Back where it was left, or centred on the main window's monitor; its pin restored.
  if (auto r = prepare_auxiliary_window(app, **built, kind.size.width, kind.size.height); !r) {
    (void)(*built)->destroy();
    // The window was destroyed just before this: left hidden under its label, it could be taken
    // for an open window by the next request.
    return std::unexpected(CoreError::other(std::string(kind.open_error) + r.error().message));
  }
  if (auto r = (*built)->show(); !r) {
    return std::unexpected(CoreError::other(std::string(kind.open_error) + r.error().message));
  }
  if (auto r = (*built)->focus(); !r) {
    return std::unexpected(CoreError::other(std::string(kind.open_error) + r.error().message));
  }
  return {};
}

// `call` is only a reference, so the caller has to keep it alive until the task ends; both
// commands do so with the shared_ptr in their own frame. The strings come by value because they
// must outlast the waits.
base::Task<Reply<void>> open_on_main(Call& call, const WindowKind& kind, std::string label,
                                     std::string workspace_name, std::string payload) {
  shell::App& app = call.app;
  // The lambda owns the strings, which it needs since it runs later and on another thread's turn.
  // `app` and `kind` are captured by reference and have to live on until then.
  auto job = base::on_main(app.main_thread(), [&app, &kind, label = std::move(label),
                                               workspace_name = std::move(workspace_name),
                                               payload = std::move(payload)] {
    return show_workspace_window(app, kind, label, workspace_name, payload);
  });
  auto shown = co_await std::move(job);
  if (!shown) co_return std::unexpected(ipc::error_object_json(shown.error()));
  co_return Reply<void>{};
}

// The app state is checked before the request, so without it even a malformed request gets the
// state's error.
base::Task<Reply<void>> open_task_board_window(std::shared_ptr<Call> call,
                                               window_contract::OpenTaskBoardWindowArgs args) {
  if (auto state = check_app_state(*call); !state) co_return std::unexpected(state.error());
  auto normal = validate_task_board_request(std::move(args.request));
  if (!normal) co_return std::unexpected(ipc::error_object_json(normal.error()));
  // The payload is written from the normalized request, so the page gets the trimmed values and
  // not the ones sent.
  std::string payload = base::json::to_json(*normal);
  auto open = open_on_main(
      *call, kTaskBoard,
      task_board_window_label(normal->source_type, normal->source_id, normal->workspace_id),
      normal->workspace_name, std::move(payload));
  co_return co_await std::move(open);
}

base::Task<Reply<void>> open_bridge_explorer_window(
    std::shared_ptr<Call> call, window_contract::OpenBridgeExplorerWindowArgs args) {
  if (auto state = check_app_state(*call); !state) co_return std::unexpected(state.error());
  auto normal = validate_bridge_explorer_request(std::move(args.request));
  if (!normal) co_return std::unexpected(ipc::error_object_json(normal.error()));
  std::string payload = base::json::to_json(*normal);
  // Stays empty when the label has no use for the account; bridge_explorer_window_label_of then
  // does not look at it.
  std::string account_id;
  // The active account is asked for only when the label needs it, so the other source types open
  // even if there is none.
  if (explorer_label_needs_account(*normal)) {
    auto active = active_account_id(*call);
    if (!active) co_return std::unexpected(std::move(active.error()));
    account_id = std::move(*active);
  }
  auto open =
      open_on_main(*call, kBridgeExplorer, bridge_explorer_window_label_of(*normal, account_id),
                   normal->workspace_name, std::move(payload));
  co_return co_await std::move(open);
}

}  // namespace

// Works on its own copy and returns it normalized. Trimming comes before the check, so a workspace
// id of spaces alone is refused as empty.
matrix_core::CoreResult<OpenTaskBoardWindowRequest> validate_task_board_request(
    OpenTaskBoardWindowRequest r) {
  trim(r.workspace_id);
  trim(r.workspace_name);
  trim(r.bridge_provider);
  // The list holds pointers; a list of the optionals themselves would trim copies and leave the
  // request as it was.
  for (auto* text : {&r.room_id, &r.source_type, &r.source_id, &r.tunnel_id, &r.initial_task_slug,
                     &r.initial_status, &r.initial_view}) {
    trim(*text);
  }
  if (auto ok = check_workspace(r); !ok) return std::unexpected(ok.error());
  return r;
}

matrix_core::CoreResult<OpenBridgeExplorerWindowRequest> validate_bridge_explorer_request(
    OpenBridgeExplorerWindowRequest r) {
  trim(r.workspace_id);
  trim(r.workspace_name);
  trim(r.bridge_provider);
  // The initial file keys and `source` stay exactly as given.
  for (auto* text : {&r.workspace_path, &r.room_id, &r.conversation_id, &r.source_type,
                     &r.source_id, &r.tunnel_id, &r.execution_environment_id, &r.browser_url}) {
    trim(*text);
  }
  // An upload limit of 0 and a line of 0 are dropped, so they read the same as fields that were
  // not sent.
  drop_zero(r.upload_max_bytes);
  drop_zero(r.initial_line);
  if (auto ok = check_workspace(r); !ok) return std::unexpected(ok.error());
  return r;
}

// Expects trimmed text: a name of spaces would pass here. The first failed check decides the
// message, in the order id, name, provider.
matrix_core::CoreResult<void> check_workspace_fields(std::string_view workspace_id,
                                                     std::string_view workspace_name,
                                                     std::string_view bridge_provider) {
  if (workspace_id.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  if (workspace_name.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace name is required"));
  }
  if (!valid_bridge_provider(bridge_provider)) {
    return std::unexpected(CoreError::invalid_argument("invalid bridge provider"));
  }
  return {};
}

// Letters and digits stay, so "a-b" becomes "a_2Db" and the two UTF-8 bytes of "é" become
// "_C3_A9". Empty text gives an empty form. The result can be up to three times as long as the
// input; the reserve covers only the plain case.
std::string label_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The ranges are spelled out because the answer of isalnum depends on the locale, and a label
    // must come out the same each time.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
      continue;
    }
    // Every other byte, "_" and "-" among them, is written as "_" and its two hex digits: no
    // two texts share a form, and no form holds the "-" that separates a label's parts.
    const auto byte = static_cast<unsigned char>(c);
    out += '_';
    // The unsigned byte matters here: a plain char may be negative from 0x80 up and would index
    // outside the table. For "-", 0x2D, the two digits are 2 and D.
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// Source type "wexel", id "a b" and workspace "7" give task-board-wexel-a_20b-7.
std::string task_board_window_label(const std::optional<std::string>& source_type,
                                    const std::optional<std::string>& source_id,
                                    std::string_view workspace_id) {
  return base_label("task-board-", source_type, source_id, workspace_id);
}

// An absent source type compares unequal to both names, so it needs no account. The command and
// the label builder both ask here, which keeps the account lookup and its use in the label in
// step.
bool explorer_label_needs_account(const OpenBridgeExplorerWindowRequest& r) {
  return r.source_type == "wexel" || r.source_type == "tovra";
}

// Differs from the task board's label by its prefix alone, so one workspace can have both windows
// open at once.
std::string bridge_explorer_window_label(const std::optional<std::string>& source_type,
                                         const std::optional<std::string>& source_id,
                                         std::string_view workspace_id) {
  return base_label("bridge-explorer-", source_type, source_id, workspace_id);
}

// For the account-bound source types, provider, account and room become part of the label, so a
// change in any of them leads to another window. An absent room still adds its "-": type "wexel",
// no id, workspace "w1", provider "p/q" and account "u1" give
// bridge-explorer-wexel-default-w1-p_2Fq-u1- with nothing after the last dash.
std::string bridge_explorer_window_label_of(const OpenBridgeExplorerWindowRequest& r,
                                            std::string_view active_account_id) {
  std::string label = bridge_explorer_window_label(r.source_type, r.source_id, r.workspace_id);
  if (explorer_label_needs_account(r)) {
    label += "-" + label_safe(r.bridge_provider) + "-" + label_safe(active_account_id) + "-" +
             label_safe(r.room_id.value_or(""));
  }
  return label;
}

// Both handlers are coroutines that hold the call by shared_ptr, so it lives through their waits.
void register_workspace_window_commands(ipc::CommandTable& table) {
  table.add(window_contract::kOpenTaskBoardWindow, open_task_board_window);
  table.add(window_contract::kOpenBridgeExplorerWindow, open_bridge_explorer_window);
}

}  // namespace app::commands
