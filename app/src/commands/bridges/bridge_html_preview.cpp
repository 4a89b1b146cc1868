// The isolated HTML preview window: an HTML file of a bridge workspace, fetched as text, stored
// as a document of the html-preview scheme (behind a no-referrer policy) and shown as a tab of
// the single window "html-preview". The page asks for changes by navigating to action URLs with
// the window's token; its navigation guard hands valid ones to handle_html_preview_action here.
#include <fmt/format.h>

#include "app/commands/bridges/bridge_explorer_commands.hpp"
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/html_preview_tabs.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "app/tray/tray.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/text/text.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/client/bridge_facade/workspace_files.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;
using matrix_core::CoreResult;
namespace bw = matrix_core::bridge_workspace;

constexpr std::string_view kWindow = "html-preview";
constexpr std::size_t kMaxPreviewBytes = 2'097'152;
constexpr std::string_view kLog = "app::commands";

std::string document_url(std::uint64_t id) {
  return fmt::format("html-preview://localhost/document/{}", id);
}

// What the window's handlers need beyond the application.
struct Preview {
  std::shared_ptr<HtmlPreviewTabs> tabs;
  std::shared_ptr<HtmlPreviewStore> store;
};

bool chinese_ui(shell::App& app) {
  auto language = settings::resolve_language(app);
  return language && language->size() >= 2 && language->starts_with("zh");
}

std::string update_script(const std::string& payload) {
  return "window.__MessengerHtmlPreview_initialPayload__ = " + payload +
         "; window.__MessengerHtmlPreview_receive__ && "
         "window.__MessengerHtmlPreview_receive__(" +
         payload + ");";
}

// The file's text through the workspace's bridge or the platform's own file API (the route of
// the context's source type), as bridge_explorer_get_content reads it, or the IPC error object.
// No more than one byte past the preview limit is read: a longer file is refused as too long.
base::Task<std::expected<std::string, std::string>> preview_text(
    matrix_core::MatrixCore core, std::string provider, std::string workspace_id, std::string path,
    bw::BridgeWorkspaceRequestContext context) {
  const CoreError too_long = CoreError::invalid_argument(
      fmt::format("HTML file exceeds the {} byte preview limit", kMaxPreviewBytes));
  auto reading = matrix_core::get_bridge_workspace_file_content(
      std::move(core), std::move(provider), std::move(workspace_id), std::move(path),
      std::move(context),
      {.direct_max_bytes = kMaxPreviewBytes + 1,
       .bridge_max_bytes = kMaxPreviewBytes + 1,
       .over_limit = too_long});
  auto text = co_await std::move(reading);
  if (!text) co_return core_failure(text.error());
  if (text->size() > kMaxPreviewBytes) co_return core_failure(too_long);
  co_return std::move(*text);
}

// The text of the request's file.
base::Task<std::expected<std::string, std::string>> fetch_text(matrix_core::MatrixCore core,
                                                               const OpenHtmlPreviewRequest& r) {
  bw::BridgeWorkspaceRequestContext context{.room_id = r.room_id,
                                            .conversation_id = r.conversation_id,
                                            .source_type = r.source_type,
                                            .source_id = r.source_id,
                                            .tunnel_id = r.tunnel_id,
                                            .source = r.source,
                                            .execution_environment_id = r.execution_environment_id};
  return preview_text(std::move(core), r.bridge_provider, r.workspace_id, r.path,
                      std::move(context));
}

matrix_core::CoreResult<std::uint64_t> store_document(const Preview& preview,
                                                      const std::string& text) {
  return preview.store->insert("<meta name=\"referrer\" content=\"no-referrer\">" + text);
}

// The page's payload of the tab list in the UI language, with the pin state saved for the
// window (the window offers no pin, so the page shows none), and the active tab's title.
HtmlPreviewTabs::Snapshot html_preview_shell_payload(shell::App& app, const HtmlPreviewTabs& tabs) {
  return tabs.snapshot(chinese_ui(app), saved_window_pin(app, std::string(kWindow)));
}

// Hands the payload to the open window's page; nothing without a window, failures are logged.
void eval_html_preview_payload(shell::App& app, const ipc::HtmlPreviewTabsPayload& payload) {
  auto window = app.window(kWindow);
  if (!window) return;
  if (auto r = window->evaluate_script(update_script(base::json::to_json(payload))); !r) {
    base::log::warn(kLog, "failed to update HTML preview window", {{"error", r.error().message}});
  }
}

// The token the page's action URLs must carry; none without the tab list or a token.
std::optional<std::string> html_preview_action_token(shell::App& app) {
  auto state = app.state<AppState>();
  if (!state || !state->html_preview_tabs) return std::nullopt;
  return state->html_preview_tabs->token();
}

enum class Title { Keep, FollowActiveTab };

// Pushes the tabs into the open window and, when asked, names it after the active tab; failures
// are logged.
void push_tabs(shell::App& app, const Preview& preview, Title title = Title::FollowActiveTab) {
  auto snapshot = html_preview_shell_payload(app, *preview.tabs);
  eval_html_preview_payload(app, snapshot.payload);
  auto window = app.window(kWindow);
  if (!window) return;
  if (title == Title::FollowActiveTab && snapshot.active_title) {
    if (auto r = window->set_title(*snapshot.active_title); !r) {
      base::log::warn(kLog, "failed to update HTML preview title", {{"error", r.error().message}});
    }
  }
}

// The display text of a failure given as the IPC error object (its own text when it is none).
std::string display_text(const std::string& failure) {
  auto parsed = base::json::parse(failure);
  if (!parsed || !parsed->is_object()) return failure;
  const auto* code = parsed->find("code");
  const auto* arg = parsed->find("arg");
  // The object's message drops the "matrix error: " prefix that the display text carries.
  if (code && code->as_string() &&
      *code->as_string() == CoreError::code_of(CoreError::Kind::Matrix) && arg &&
      arg->as_string()) {
    return CoreError::matrix(std::string(*arg->as_string())).display();
  }
  const auto* message = parsed->find("message");
  if (message && message->as_string()) return std::string(*message->as_string());
  return failure;
}

void refresh_failed(shell::App& app, std::uint64_t tab) {
  if (auto window = app.window(kWindow)) {
    (void)window->evaluate_script(
        fmt::format("window.__MessengerHtmlPreview_refreshFailed__ && "
                    "window.__MessengerHtmlPreview_refreshFailed__({});",
                    tab));
  }
}

// Fetches the tab's file again and gives the tab the new document. A refresh that fails is
// logged and, while the tab is still there, the page is told so that it can show it.
base::Task<void> refresh_html_preview_tab(shell::App* app, Preview preview, std::uint64_t tab) {
  const std::string closed = CoreError::other("HTML preview tab is closed").display();
  std::optional<std::string> failure;
  auto request = preview.tabs->request_of(tab);
  auto state = app->state<AppState>();
  if (!request) {
    failure = closed;
  } else if (!state || !state->core) {
    failure = CoreError::not_logged_in().display();
  } else {
    auto fetching = fetch_text(*state->core, *request);
    auto text = co_await std::move(fetching);
    if (!text) {
      failure = display_text(text.error());
    } else {
      auto stored = store_document(preview, *text);
      const std::uint64_t document = stored.value_or(0);
      if (!stored) {
        failure = stored.error().display();
      } else if (auto previous =
                     preview.tabs->replace_document(tab, document_url(document), document)) {
        preview.store->remove(*previous);
      } else {
        preview.store->remove(document);
        failure = closed;
      }
    }
  }
  auto finishing = base::on_main(app->main_thread(), [app, preview, tab, failure] {
    if (!failure) {
      push_tabs(*app, preview, Title::Keep);
      return;
    }
    base::log::warn(kLog, "failed to refresh HTML preview", {{"error", *failure}, {"tab_id", tab}});
    if (preview.tabs->request_of(tab)) refresh_failed(*app, tab);
  });
  co_await std::move(finishing);
}

// One action of the page, on the main thread, from the window's navigation guard.
void handle_html_preview_action(shell::App& app, const window_entry::HtmlPreviewAction& action) {
  auto state = app.state<AppState>();
  if (!state || !state->html_preview_tabs || !state->html_preview_documents) return;
  const Preview preview{state->html_preview_tabs, state->html_preview_documents};
  if (auto* activate = std::get_if<window_entry::Activate>(&action)) {
    if (preview.tabs->activate(activate->tab)) push_tabs(app, preview);
  } else if (auto* refresh = std::get_if<window_entry::Refresh>(&action)) {
    if (auto runtime = app.state<base::Runtime>()) {
      base::spawn(runtime->executor(), refresh_html_preview_tab(&app, preview, refresh->tab))
          .detach();
    }
  } else if (auto* close = std::get_if<window_entry::CloseTab>(&action)) {
    auto document = preview.tabs->close(close->tab);
    if (!document) return;
    preview.store->remove(*document);
    if (preview.tabs->size() > 0) {
      push_tabs(app, preview);
    } else if (auto window = app.window(kWindow)) {
      if (auto r = window->close(); !r) {
        base::log::warn(kLog, "failed to close HTML preview window",
                        {{"error", r.error().message}});
      }
    }
  }
  // A pin action does nothing: the preview window offers no pin (its payload says so), as the
  // pin commands refuse it too.
}

CoreError window_error(std::string_view what, const std::string& cause) {
  return CoreError::other(fmt::format("{}: {}", what, cause));
}

// Steps on the main thread: a window that is gone takes its tabs and token with it; the tab is
// added or updated; the window is opened or updated.
CoreResult<void> show_preview(shell::App& app, const Preview& preview,
                              const OpenHtmlPreviewRequest& request, std::uint64_t document) {
  auto window = app.window(kWindow);
  if (!window) {
    for (auto old : preview.tabs->clear()) preview.store->remove(old);
    preview.tabs->rotate_action_token();
  }
  auto previous = preview.tabs->upsert(request, document_url(document), document);
  if (!previous) {
    preview.store->remove(document);
    return std::unexpected(previous.error());
  }
  if (*previous) preview.store->remove(**previous);
  auto snapshot = html_preview_shell_payload(app, *preview.tabs);
  std::string payload = base::json::to_json(snapshot.payload);
  std::string title = snapshot.active_title.value_or(request.title);
  if (window) {
    if (auto r = window->evaluate_script(update_script(payload)); !r) {
      return std::unexpected(window_error("update HTML preview window", r.error().message));
    }
    if (auto r = window->set_title(title); !r) {
      return std::unexpected(window_error("update HTML preview title", r.error().message));
    }
    if (auto r = tray::activate_window(*window); !r) {
      return std::unexpected(window_error("show HTML preview window", r.error().message));
    }
    return {};
  }
  std::string token;
  base::json::write_string(token, preview.tabs->token().value_or(""));
  shell::WindowOptions options;
  options.label = std::string(kWindow);
  options.url = shell::WindowUrl::app("pages/html-preview.html");
  options.title = title;
  options.inner_size = {980, 720};
  options.min_inner_size = shell::Size{600, 420};
  options.visible = false;
  options.init_scripts = {"window.__MessengerHtmlPreview_actionToken__ = " + token + "; " +
                          "window.__MessengerHtmlPreview_initialPayload__ = " + payload + ";"};
  shell::App* app_ptr = &app;
  options.on_navigation = window_entry::allow_html_preview_navigation(
      std::string(kWindow), [app_ptr] { return html_preview_action_token(*app_ptr); },
      [app_ptr](const window_entry::HtmlPreviewAction& action) {
        handle_html_preview_action(*app_ptr, action);
      });
  auto built = app.build_window(std::move(options));
  if (!built)
    return std::unexpected(
        window_error("open isolated HTML preview window", built.error().message));
  shell::Window& opened = **built;
  if (auto r = prepare_auxiliary_window(app, opened, 980, 720); !r) {
    return std::unexpected(window_error("prepare HTML preview window", r.error().message));
  }
  if (auto r = opened.show(); !r) {
    return std::unexpected(window_error("show HTML preview window", r.error().message));
  }
  if (auto r = opened.focus(); !r) {
    return std::unexpected(window_error("show HTML preview window", r.error().message));
  }
  return {};
}

base::Task<ipc::Reply<void>> bridge_explorer_open_html_preview(
    std::shared_ptr<ipc::Call> call, bridge_explorer_file_contract::OpenHtmlPreviewArgs args) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto validated = validate_html_preview_request(std::move(args.request));
  if (!validated) co_return core_failure(validated.error());
  Preview preview{(*state)->html_preview_tabs, (*state)->html_preview_documents};
  if (!preview.tabs || !preview.store) {
    co_return core_failure(CoreError::other("HTML preview state is unavailable"));
  }
  auto fetching = fetch_text(std::move(*core), *validated);
  auto text = co_await std::move(fetching);
  if (!text) co_return std::unexpected(text.error());
  auto stored = store_document(preview, *text);
  if (!stored) co_return core_failure(stored.error());
  const std::uint64_t document = *stored;
  shell::App& app = call->app;
  auto showing = base::on_main(app.main_thread(), [&app, preview, request = *validated, document] {
    return show_preview(app, preview, request, document);
  });
  auto shown = co_await std::move(showing);
  if (!shown) co_return core_failure(shown.error());
  co_return ipc::Reply<void>();
}

}  // namespace

void register_bridge_html_preview_commands(ipc::CommandTable& table) {
  table.add(bridge_explorer_file_contract::kOpenHtmlPreview, bridge_explorer_open_html_preview);
}

}  // namespace app::commands
