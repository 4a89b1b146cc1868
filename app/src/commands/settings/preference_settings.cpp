#include "app/commands/settings/preference_settings.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/core/meeting_state.hpp"
#include "app/commands/meeting/meeting_auxiliary_windows.hpp"
#include "app/commands/minutes/minutes_detail_window.hpp"
#include "app/commands/settings/settings_contract.hpp"
#include "app/commands/windows/auxiliary_windows.hpp"
#include "app/commands/windows/exit_recording.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/toolkit_theme.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/signin/login_device_commands.hpp"
#include "app/tray/tray.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using settings::Result;

using ResolveBool = Result<bool> (*)(shell::App&);
using WriteBool = Result<void> (*)(shell::App&, bool);
using ResolveText = Result<std::string> (*)(shell::App&);
using WriteText = Result<void> (*)(shell::App&, std::string_view);

// The unit enumeration's value of a resolved text; resolving gives one of its texts.
template <class E>
E enum_of(std::string_view text) {
  E value{};
  (void)base::json::Codec<E>::lookup(text, value);
  return value;
}

using AfterWrite = void (*)(shell::App&, const std::string&);

// The native windows whose title is one of our own texts: the window, the text its title is
// (or one of two), and whether its page is ours and hears of the change.
struct TitledWindow {
  std::string_view label;
  settings::UiText text;
  std::optional<settings::UiText> other;
  bool tell_page;
};

// The families of windows, one per room or workspace (or display), whose title is one of our
// texts, with the name it carries when it carries one.
struct TitledFamily {
  std::string_view prefix;
  settings::UiText text;
  bool tell_page;
};

// Retitles `window` as `title`, and tells its page when the page is ours and shows its title.
void retitle(shell::Window& window, const std::string& label, const std::string& title,
             bool tell_page) {
  if (auto r = window.set_title(title); !r) {
    base::log::warn("app::commands", "failed to change a window title to the new language",
                    {{"label", label}, {"error", r.error().message}});
    return;
  }
  if (tell_page) {
    (void)window.emit(events::kWindowTitleChanged, base::json::Value(title).to_string());
  }
}

// What the native side shows in words follows a new language at once: the tray menu and the
// titles of the open windows that carry one of those words (each of our pages hears of its new
// title). On the main thread, where every tray and window call belongs.
void apply_language(shell::App& app, const std::string& language) {
  if (auto r = tray::retitle_tray_menu(app, language); !r) {
    base::log::warn("app::commands", "failed to change the language of the tray menu",
                    {{"error", r.error().message}});
  }
  using settings::UiText;
  const TitledWindow titled[] = {
      {kSettingsLabel, UiText::SettingsWindowTitle, std::nullopt, true},
      {kMeetingInvitationsLabel, UiText::MeetingInvitationsWindowTitle, std::nullopt, true},
      {startup::kMinutesWindowLabel, UiText::MinutesWindowTitle, std::nullopt, true},
      {kMinutesDetailLabel, UiText::MinutesDetailWindowTitle, std::nullopt, true},
      {kToolCallDetailLabel, UiText::ToolCallDetailsWindowTitle, std::nullopt, true},
      {kMediaPreviewLabel, UiText::MediaPreviewWindowTitle, UiText::FilePreviewWindowTitle, true},
      {"code-view", UiText::CodeViewWindowTitle, std::nullopt, true},
      {"event-source", UiText::EventSourceWindowTitle, std::nullopt, true},
      {kMeetingInviteePickerLabel, UiText::MeetingInviteePickerWindowTitle, std::nullopt, true},
      {kMeetingMemberInviteLabel, UiText::MeetingMemberInviteWindowTitle, std::nullopt, true},
      // The meeting service's own page and the homeserver's sign-in step: only the window's
      // title is ours.
      {kMeetingWindowLabel, UiText::MeetingWindowTitle, std::nullopt, false},
      {signin::kUiaWindowLabel, UiText::AuthenticationWindowTitle, std::nullopt, false},
  };
  for (const TitledWindow& entry : titled) {
    const std::string label(entry.label);
    auto window = app.window(label);
    if (!window) continue;
    // A window that shows one of two texts keeps the one it shows.
    UiText text = entry.text;
    if (entry.other) {
      auto current = window->title();
      if (!current) continue;
      if (settings::is_ui_text(*entry.other, *current)) {
        text = *entry.other;
      } else if (!settings::is_ui_text(entry.text, *current)) {
        continue;
      }
    }
    retitle(*window, label, settings::ui_text(text, language), entry.tell_page);
  }
  const TitledFamily families[] = {
      {"room-schedule-", UiText::ScheduleWindowTitle, true},
      {"task-board-", UiText::TasksWindowTitle, true},
      {"wexel-task-list-", UiText::TasksWindowTitle, true},
      {"wexel-task-detail-", UiText::TaskDetailWindowTitle, true},
      {"bridge-explorer-", UiText::WorkspaceWindowTitle, true},
      // Drawn without the page bootstrap: nothing there hears of a title.
      {kScreenCaptureLabelPrefix, UiText::ScreenCaptureWindowTitle, false},
  };
  for (const std::string& label : app.window_labels()) {
    for (const TitledFamily& family : families) {
      if (!label.starts_with(family.prefix)) continue;
      auto window = app.window(label);
      if (!window) break;
      auto current = window->title();
      if (!current) break;
      // The name a title carries stays; a title that is none of our texts is left alone.
      std::optional<std::string> title;
      if (auto name = settings::ui_text_name(family.text, *current)) {
        title = settings::ui_text(family.text, language, *name);
      } else if (settings::is_ui_text(family.text, *current)) {
        title = settings::ui_text(family.text, language);
      }
      if (title) retitle(*window, label, *title, family.tell_page);
      break;
    }
  }
}

// The toolkit's menus, pop-ups and dialogs take the theme's variant at once, as the pages do.
void apply_theme(shell::App& app, const std::string& theme) {
  settings::apply_toolkit_theme(app, theme);
}

// Writes `value`, reads it back and broadcasts the payload `payload_of` makes of the read-back
// value as `event`; the read-back value goes to `read_back` when one is given.
template <class T, class Write, class Resolve, class PayloadOf>
Reply<void> write_read_back_and_broadcast(shell::App& app, const T& value, Write write,
                                          Resolve resolve, std::string_view event,
                                          PayloadOf payload_of, T* read_back = nullptr) {
  if (auto written = write(app, value); !written) {
    return std::unexpected(ipc::error_object_json(written.error()));
  }
  auto stored = resolve(app);
  if (!stored) return std::unexpected(ipc::error_object_json(stored.error()));
  (void)app.emit(event, base::json::to_json(payload_of(*stored)));
  if (read_back) *read_back = *stored;
  return {};
}

// A text preference: its getter answers a unit enumeration `E`, its setter takes the text in
// `Req::*value` and broadcasts `Payload` with the read-back value in `Payload::*member`.
template <class E, class Req, class Payload>
struct TextPreference {
  ipc::TypedCommand<ipc::NoArgs, E> getter;
  ipc::TypedCommand<Req, void> setter;
  std::string Req::*value;
  E Payload::*member;
  ResolveText resolve;
  WriteText write;
  std::string_view event;
  AfterWrite after = nullptr;
};

template <class E, class Req, class Payload>
void add_text_preference(ipc::CommandTable& table, const TextPreference<E, Req, Payload>& p) {
  table.add(p.getter, [resolve = p.resolve](std::shared_ptr<Call> call,
                                            ipc::NoArgs) -> base::Task<Reply<E>> {
    shell::App& app = call->app;
    // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
    auto job = base::blocking([&app, resolve]() -> Reply<E> {
      auto value = resolve(app);
      if (!value) return std::unexpected(ipc::error_object_json(value.error()));
      return enum_of<E>(*value);
    });
    co_return co_await std::move(job);
  });
  table.add(p.setter, [p](std::shared_ptr<Call> call, Req request) -> base::Task<Reply<void>> {
    shell::App& app = call->app;
    auto stored = std::make_shared<std::string>();
    auto job = base::blocking([&app, text = std::move(request.*p.value), p, stored] {
      auto payload_of = [&p](const std::string& value) {
        Payload payload;
        payload.*p.member = enum_of<E>(value);
        return payload;
      };
      return write_read_back_and_broadcast(app, text, p.write, p.resolve, p.event, payload_of,
                                           stored.get());
    });
    auto written = co_await std::move(job);
    if (!written || !p.after) co_return written;
    // The tray and the windows are reached only from the main thread.
    auto after = base::on_main(app.main_thread(), [&app, p, stored] { p.after(app, *stored); });
    co_await std::move(after);
    co_return written;
  });
}

void add_bool_setter(ipc::CommandTable& table, settings_contract::BoolSetter command,
                     WriteBool write, ResolveBool resolve, std::string_view event) {
  table.add(command, [write, resolve, event](std::shared_ptr<Call> call,
                                             settings_contract::EnabledRequest request)
                         -> base::Task<Reply<void>> {
    shell::App& app = call->app;
    auto job = base::blocking([&app, enabled = request.enabled, write, resolve, event] {
      auto payload_of = [](bool stored) { return settings_contract::EnabledPayload{stored}; };
      return write_read_back_and_broadcast(app, enabled, write, resolve, event, payload_of);
    });
    co_return co_await std::move(job);
  });
}

void add_bool_getter(ipc::CommandTable& table, settings_contract::BoolGetter command,
                     ResolveBool resolve) {
  table.add(command,
            [resolve](std::shared_ptr<Call> call, ipc::NoArgs) -> base::Task<Reply<bool>> {
              shell::App& app = call->app;
              auto job = base::blocking([&app, resolve]() -> Reply<bool> {
                auto value = resolve(app);
                if (!value) return std::unexpected(ipc::error_object_json(value.error()));
                return *value;
              });
              co_return co_await std::move(job);
            });
}

struct BoolPreference {
  const settings_contract::BoolGetter* getter;  // null: read through another command
  settings_contract::BoolSetter setter;
  ResolveBool resolve;
  WriteBool write;
  std::string_view event;
};

}  // namespace

void register_preference_settings_commands(ipc::CommandTable& table) {
  namespace s = settings;
  namespace e = events;
  namespace c = settings_contract;
  add_text_preference(table, TextPreference<c::Theme, c::ThemeRequest, c::ThemePayload>{
                                 c::kGetTheme, c::kSetTheme, &c::ThemeRequest::theme,
                                 &c::ThemePayload::theme, s::resolve_theme, s::write_theme,
                                 e::kThemeChanged, apply_theme});
  add_text_preference(table, TextPreference<c::Language, c::LanguageRequest, c::LanguagePayload>{
                                 c::kGetLanguage, c::kSetLanguage, &c::LanguageRequest::language,
                                 &c::LanguagePayload::language, s::resolve_language,
                                 s::write_language, e::kLanguageChanged, apply_language});
  add_text_preference(
      table, TextPreference<c::ThreadListMode, c::ThreadListModeRequest, c::ThreadListModePayload>{
                 c::kGetThreadListMode, c::kSetThreadListMode, &c::ThreadListModeRequest::mode,
                 &c::ThreadListModePayload::mode, s::resolve_thread_list_mode,
                 s::write_thread_list_mode, e::kThreadListModeChanged});
  const BoolPreference booleans[] = {
      {&c::kGetEnterForNewline, c::kSetEnterForNewline, s::resolve_enter_for_newline,
       s::write_enter_for_newline, e::kEnterForNewlineChanged},
      {&c::kGetLegacyMessengerDiscovery, c::kSetLegacyMessengerDiscovery,
       s::resolve_legacy_messenger_discovery, s::write_legacy_messenger_discovery,
       e::kLegacyMessengerDiscoveryChanged},
      {&c::kGetWorkspaceGroupAutoInit, c::kSetWorkspaceGroupAutoInit,
       s::resolve_workspace_group_auto_init, s::write_workspace_group_auto_init,
       e::kWorkspaceGroupAutoInitChanged},
      {&c::kGetShowAgentThreadStageConclusions, c::kSetShowAgentThreadStageConclusions,
       s::resolve_show_agent_thread_stage_conclusions, s::write_show_agent_thread_stage_conclusions,
       e::kShowAgentThreadStageConclusionsChanged},
      {nullptr, c::kSetMessageNotificationsEnabled, s::resolve_message_notifications_enabled,
       s::write_message_notifications_enabled, e::kMessageNotificationsEnabledChanged},
      {nullptr, c::kSetAgentMessageNotificationsEnabled,
       s::resolve_agent_message_notifications_enabled, s::write_agent_message_notifications_enabled,
       e::kAgentMessageNotificationsEnabledChanged},
  };
  for (const auto& p : booleans) {
    if (p.getter) add_bool_getter(table, *p.getter, p.resolve);
    add_bool_setter(table, p.setter, p.write, p.resolve, p.event);
  }
  // The thread layout has one form; no preference stands behind it.
  table.add(
      c::kGetThreadLayoutMode,
      [](std::shared_ptr<Call>, ipc::NoArgs) -> base::Task<Reply<std::string>> {
        co_return std::string("stacking");
      });
}

}  // namespace app::commands

template struct base::json::UnitEnum<app::commands::settings_contract::Theme>;
template struct base::json::UnitEnum<app::commands::settings_contract::Language>;
template struct base::json::UnitEnum<app::commands::settings_contract::ThreadListMode>;
template struct base::json::Record<app::commands::settings_contract::ThemeRequest>;
template struct base::json::Record<app::commands::settings_contract::LanguageRequest>;
template struct base::json::Record<app::commands::settings_contract::ThreadListModeRequest>;
template struct base::json::Record<app::commands::settings_contract::ThemePayload>;
template struct base::json::Record<app::commands::settings_contract::LanguagePayload>;
template struct base::json::Record<app::commands::settings_contract::ThreadListModePayload>;
template struct base::json::Record<app::commands::settings_contract::EnabledPayload>;
