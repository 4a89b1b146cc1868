#include "app/commands/windows/window_open_commands.hpp"

#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/minutes_window.hpp"
#include "app/commands/windows/window_contract.hpp"
#include "app/commands/windows/workspace_windows.hpp"
#include "app/events/events.hpp"
#include "app/ipc_codecs/shell_event_payloads.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/tray/tray.hpp"
#include "app/commands/windows/auxiliary_window_open.hpp"
#include "base/runtime/on_main.hpp"
#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "app/window_entry/window_entry.hpp"

template struct base::json::Record<app::commands::CodeViewPayload>;
template struct base::json::Record<app::commands::EventSourceWindowRequest>;
template struct base::json::Record<app::commands::OpenScheduleWindowRequest>;
template struct base::json::Record<app::commands::OpenMinutesWindowRequest>;
template struct base::json::Record<app::commands::OpenWexelTaskListWindowRequest>;
template struct base::json::Record<app::commands::OpenWexelTaskDetailWindowRequest>;

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using matrix_core::CoreError;
namespace contract = window_contract;

std::unexpected<std::string> core_failure(const CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

Reply<void> reply_of(const matrix_core::CoreResult<void>& done) {
  if (!done) return core_failure(done.error());
  return {};
}

// A window's title: one of our texts, with the room's or workspace's name when it carries one.
struct WindowTitle {
  settings::UiText text;
  std::optional<std::string> name;
};

// Opens or updates the window on the main thread, titled there in the language then chosen (a
// change of language retitles it from the same thread).
base::Task<Reply<void>> open_on_main(Call& call, AuxiliaryWindowSpec spec, WindowTitle title) {
  shell::App& app = call.app;
  auto job = base::on_main(
      app.main_thread(), [&app, spec = std::move(spec), title = std::move(title)]() mutable {
        spec.title = title.name ? settings::ui_text(app, title.text, *title.name)
                                : settings::ui_text(app, title.text);
        return open_or_update_window(app, spec);
      });
  co_return reply_of(co_await std::move(job));
}

// A payload window of one stem whose open window gets later payloads by the guarded call.
AuxiliaryWindowSpec payload_window(std::string label, std::string_view name, std::string_view stem,
                                   const std::string& payload, shell::Size size,
                                   shell::Size min_size, std::string_view what) {
  AuxiliaryWindowSpec spec;
  spec.label = std::move(label);
  spec.page = "pages/" + std::string(name) + ".html";
  spec.size = size;
  spec.min_size = min_size;
  spec.init_script = store_script(initial_payload_global(stem), payload);
  spec.update_script = guarded_call_script(stem, payload);
  spec.update_error = "update " + std::string(what) + " window: ";
  spec.open_error = "open " + std::string(what) + " window: ";
  return spec;
}

base::Task<Reply<void>> open_code_view_window(std::shared_ptr<Call> call,
                                              contract::OpenCodeViewWindowArgs args) {
  auto open = open_on_main(
      *call,
      payload_window("code-view", "code-view", "CodeView", base::json::to_json(args.payload),
                     {1100, 760}, {760, 480}, "code view"),
      {settings::UiText::CodeViewWindowTitle, std::nullopt});
  co_return co_await std::move(open);
}

base::Task<Reply<void>> open_event_source_window(std::shared_ptr<Call> call,
                                                 contract::OpenEventSourceWindowArgs args) {
  const std::string payload = base::json::to_json(args.request);
  auto spec = payload_window("event-source", "event-source", "EventSource", payload, {980, 720},
                             {640, 420}, "event source");
  // The event source page starts from its request.
  spec.init_script = store_script("__MessengerEventSource_initialRequest__", payload);
  auto open = open_on_main(*call, std::move(spec),
                           {settings::UiText::EventSourceWindowTitle, std::nullopt});
  co_return co_await std::move(open);
}

base::Task<Reply<void>> open_schedule_window(std::shared_ptr<Call> call,
                                             contract::OpenScheduleWindowArgs args) {
  const OpenScheduleWindowRequest& request = args.request;
  const auto room_id = base::text::trim(request.room_id);
  const auto room_name = base::text::trim(request.room_name);
  if (room_id.empty() || room_name.empty()) {
    co_return core_failure(CoreError::invalid_argument("room id and name are required"));
  }
  auto open = open_on_main(
      *call,
      payload_window("room-schedule-" + label_safe(request.room_id), "schedule", "Schedule",
                     base::json::to_json(request), {1180, 780}, {720, 520}, "schedule"),
      {settings::UiText::ScheduleWindowTitle, std::string(room_name)});
  co_return co_await std::move(open);
}

base::Task<Reply<void>> open_minutes_window(std::shared_ptr<Call> call,
                                            contract::OpenMinutesWindowArgs args) {
  const std::optional<OpenMinutesWindowRequest>& request = args.request;
  // Without a workspace the open window only comes forward and a new one starts without one.
  std::optional<std::string> payload;
  if (request && request->workspace_id) {
    payload =
        base::json::Value::object({{"workspaceId", base::json::Value(*request->workspace_id)}})
            .to_string();
  }
  shell::App& app = call->app;
  auto job = base::on_main(app.main_thread(), [&app, payload = std::move(payload)] {
    return show_minutes_window_with_payload(app, payload);
  });
  co_return reply_of(co_await std::move(job));
}

void trim(std::string& text) { text = std::string(base::text::trim(text)); }
void trim(std::optional<std::string>& text) {
  if (!text) return;
  trim(*text);
  if (text->empty()) text.reset();
}

template <class Request>
matrix_core::CoreResult<Request> normalise_task_request(Request r) {
  for (auto* text : {&r.workspace_id, &r.workspace_name, &r.bridge_provider}) trim(*text);
  for (auto* text : {&r.room_id, &r.source_type, &r.source_id, &r.tunnel_id}) trim(*text);
  if (auto ok = check_workspace_fields(r.workspace_id, r.workspace_name, r.bridge_provider); !ok) {
    return std::unexpected(ok.error());
  }
  return r;
}

// The label builder of a task window: source type, source id, workspace id.
using WindowLabel = std::string (*)(const std::optional<std::string>&,
                                    const std::optional<std::string>&, std::string_view);

// A task window: the call-or-store update, and links that ask for a window go to the opener.
template <class Request>
base::Task<Reply<void>> open_task_window(std::shared_ptr<Call> call, Request request,
                                         WindowLabel label, std::string_view name,
                                         std::string_view stem, settings::UiText title,
                                         shell::Size size, shell::Size min_size,
                                         std::string_view what,
                                         matrix_core::CoreResult<Request> (*validate)(Request)) {
  auto normal = validate(std::move(request));
  if (!normal) co_return core_failure(normal.error());
  const std::string payload = base::json::to_json(*normal);
  auto spec = payload_window(label(normal->source_type, normal->source_id, normal->workspace_id),
                             name, stem, payload, size, min_size, what);
  spec.update_script = call_or_store_script(stem, payload);
  spec.external_new_windows = true;
  auto open = open_on_main(*call, std::move(spec), {title, normal->workspace_name});
  co_return co_await std::move(open);
}

base::Task<Reply<void>> open_wexel_task_list_window(std::shared_ptr<Call> call,
                                                    contract::OpenWexelTaskListWindowArgs args) {
  return open_task_window<OpenWexelTaskListWindowRequest>(
      std::move(call), std::move(args.request), wexel_task_list_window_label, "wexel-task-list",
      "WexelTaskList", settings::UiText::TasksWindowTitle, {1040, 740}, {760, 520}, "task list",
      validate_wexel_task_list_request);
}

base::Task<Reply<void>> open_wexel_task_detail_window(
    std::shared_ptr<Call> call, contract::OpenWexelTaskDetailWindowArgs args) {
  return open_task_window<OpenWexelTaskDetailWindowRequest>(
      std::move(call), std::move(args.request), wexel_task_detail_window_label, "wexel-task-detail",
      "WexelTaskDetail", settings::UiText::TaskDetailWindowTitle, {760, 800}, {520, 480},
      "task detail", validate_wexel_task_detail_request);
}

base::Task<Reply<void>> open_settings_window(std::shared_ptr<Call> call,
                                             contract::OpenSettingsWindowArgs args) {
  shell::App& app = call->app;
  auto job = base::on_main(app.main_thread(), [&app, section = std::move(args.section)] {
    return open_settings_window_internal(app, section);
  });
  co_return reply_of(co_await std::move(job));
}

base::Task<Reply<void>> focus_main_window(std::shared_ptr<Call> call, ipc::NoArgs) {
  shell::App& app = call->app;
  auto job = base::on_main(app.main_thread(), [&app] {
    if (auto main = app.window("main")) tray::activate_window_lossy(*main);
    return true;
  });
  (void)co_await std::move(job);
  co_return Reply<void>{};
}


}  // namespace

matrix_core::CoreResult<OpenWexelTaskListWindowRequest> validate_wexel_task_list_request(
    OpenWexelTaskListWindowRequest request) {
  auto r = normalise_task_request(std::move(request));
  if (!r) return r;
  trim(r->initial_phase);
  trim(r->workspace_url);
  if (r->initial_phase) {
    std::string phase = *r->initial_phase;
    for (char& c : phase) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (phase != "REVIEW" && phase != "BACKLOG" && phase != "COMPLETED" && phase != "IN_PROGRESS") {
      return std::unexpected(CoreError::invalid_argument("invalid task phase"));
    }
    r->initial_phase = std::move(phase);
  }
  if (r->workspace_url) {
    auto url = base::url::Url::parse(*r->workspace_url);
    if (!url || url->scheme() != "https" || url->has_credentials()) {
      return std::unexpected(CoreError::invalid_argument("invalid workspace URL"));
    }
  }
  return r;
}

matrix_core::CoreResult<OpenWexelTaskDetailWindowRequest> validate_wexel_task_detail_request(
    OpenWexelTaskDetailWindowRequest request) {
  auto r = normalise_task_request(std::move(request));
  if (r) trim(r->initial_task_ref);
  return r;
}

namespace {

std::string wexel_task_label(std::string_view prefix, const std::optional<std::string>& source_type,
                             const std::optional<std::string>& source_id,
                             std::string_view workspace_id) {
  return std::string(prefix) + label_safe(source_type.value_or("wexel")) + "-" +
         label_safe(source_id.value_or("default")) + "-" + label_safe(workspace_id);
}

}  // namespace

std::string wexel_task_list_window_label(const std::optional<std::string>& source_type,
                                         const std::optional<std::string>& source_id,
                                         std::string_view workspace_id) {
  return wexel_task_label("wexel-task-list-", source_type, source_id, workspace_id);
}

std::string wexel_task_detail_window_label(const std::optional<std::string>& source_type,
                                           const std::optional<std::string>& source_id,
                                           std::string_view workspace_id) {
  return wexel_task_label("wexel-task-detail-", source_type, source_id, workspace_id);
}

matrix_core::CoreResult<void> open_settings_window_internal(
    shell::App& app, const std::optional<std::string>& section) {
  constexpr shell::Size kSize{720, 560};
  auto fail = [](std::string_view prefix, const shell::Error& e) {
    return std::unexpected(CoreError::other(std::string(prefix) + e.message));
  };
  auto announce = [&app, &section] {
    if (!section) return;
    (void)app.emit(events::kSettingsOpenSection,
                   base::json::to_json(ipc::SettingsSectionPayload{*section}));
  };
  if (auto open = app.window(std::string(kSettingsLabel))) {
    if (auto r = open->unminimize(); !r) return fail("restore settings window: ", r.error());
    if (auto r = position_at_main_window_center(app, *open); !r) {
      return fail("position settings window: ", r.error());
    }
    tray::activate_window_lossy(*open);
    announce();
    return {};
  }
  const std::string page = "pages/settings.html";
  shell::WindowOptions options;
  options.label = std::string(kSettingsLabel);
  options.url = shell::WindowUrl::app(section == "about" ? page + "?section=about" : page);
  options.page_tooltips = true;
  options.title = settings::ui_text(app, settings::UiText::SettingsWindowTitle);
  options.inner_size = kSize;
  options.min_inner_size = kSize;
  options.max_inner_size = kSize;
  options.resizable = false;
  options.visible = false;
  options.on_navigation = allow_entry_navigation(std::string(kSettingsLabel), page);
  auto built = app.build_window(std::move(options));
  if (!built) return fail("open settings window: ", built.error());
  shell::Window& window = **built;
  if (auto r = position_at_main_window_center(app, window); !r) return fail("open settings window: ", r.error());
  if (auto r = window.show(); !r) return fail("open settings window: ", r.error());
  if (auto r = window.focus(); !r) return fail("open settings window: ", r.error());
  announce();
  return {};
}

void register_window_open_commands(ipc::CommandTable& table) {
  table.add(contract::kOpenCodeViewWindow, open_code_view_window);
  table.add(contract::kOpenEventSourceWindow, open_event_source_window);
  table.add(contract::kOpenScheduleWindow, open_schedule_window);
  table.add(contract::kOpenMinutesWindow, open_minutes_window);
  table.add(contract::kOpenWexelTaskListWindow, open_wexel_task_list_window);
  table.add(contract::kOpenWexelTaskDetailWindow, open_wexel_task_detail_window);
  table.add(contract::kOpenSettingsWindow, open_settings_window);
  table.add(contract::kFocusMainWindow, focus_main_window);
  register_preview_window_commands(table);
}

}  // namespace app::commands
