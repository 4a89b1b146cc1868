/*
 * Registers the commands that read and change the user's preferences, built from two tables of
 * rows, one for text and one for switches. A getter resolves the stored value. A setter writes the
 * new value, resolves it again and broadcasts the result to the app, so that open pages follow the
 * change. Both do this work in a blocking job while the command's coroutine waits. A new language
 * also updates the tray menu and the titles of certain open windows.
 */
#include "app/commands/preference_settings.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/commands/meeting_state.hpp"
#include "app/commands/settings_contract.hpp"
#include "app/commands/window_open_commands.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/tray/tray.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using ipc::Reply;
using settings::Result;

using ResolveBool = Result<bool> (*)(shell::App&);
using WriteBool = Result<void> (*)(shell::App&, bool);
using ResolveText = Result<std::string> (*)(shell::App&);
using WriteText = Result<void> (*)(shell::App&, std::string_view);

std::string json_of(bool value) {
  return value ? "true" : "false";
}
// Going through a JSON value adds the quotes and escapes what needs it: the text dark comes out as
// "dark", quotes included.
std::string json_of(const std::string& value) {
  return base::json::Value(value).to_string();
}

using AfterWrite = void (*)(shell::App&, const std::string&);

// What the native side shows in words follows a new language at once: the tray menu and the
// titles of the open windows that carry one of those words (each page hears of its new title).
void apply_language(shell::App& app, const std::string& language) {
  // By the time this runs the language is stored and broadcast, so a failure is logged and the
  // remaining titles are still tried; the command itself succeeds.
  if (auto r = tray::retitle_tray_menu(app, language); !r) {
    base::log::warn("app::commands", "failed to change the language of the tray menu",
                    {{"error", r.error().message}});
  }
  using settings::UiText;
  // Pairs a window's label with the text its title is taken from. A further window whose title is
  // one of the translated texts needs a row here to follow the language.
  const std::pair<std::string_view, UiText> titled[] = {
      {kSettingsLabel, UiText::SettingsWindowTitle},
      {kMeetingInvitationsLabel, UiText::MeetingInvitationsWindowTitle},
  };
  for (const auto& [label, text] : titled) {
    auto window = app.window(label);
    // A window that is not open has no title to change.
    if (!window) continue;
    const std::string title = settings::ui_text(text, language);
    if (auto r = window->set_title(title); !r) {
      base::log::warn("app::commands", "failed to change a window title to the new language",
                      {{"label", std::string(label)}, {"error", r.error().message}});
      // Skips the event as well, so the page is not told of a title its window did not get.
      continue;
    }
    (void)window->emit(events::kWindowTitleChanged, base::json::Value(title).to_string());
  }
}

// Writes `value`, reads it back and broadcasts {member: read-back value} as `event`.
template <class T, class Write, class Resolve>
Reply<void> write_read_back_and_broadcast(shell::App& app, const T& value, Write write, Resolve resolve,
                                      std::string_view event, std::string_view member,
                                      AfterWrite after = nullptr) {
  // After a failed write nothing is broadcast and `after` does not run.
  if (auto written = write(app, value); !written) {
    return std::unexpected(ipc::error_object_json(written.error()));
  }
  // Listeners and `after` get what the setting now resolves to, which need not equal the value
  // passed in. If this read fails, the command reports an error although the write has already
  // gone through.
  auto stored = resolve(app);
  if (!stored) return std::unexpected(ipc::error_object_json(stored.error()));
  // With member "theme" and the stored text dark the payload is {"theme":"dark"}; with member
  // "enabled" and a stored true it is {"enabled":true}.
  std::string payload = "{" + base::json::Value(member).to_string() + ":" + json_of(*stored) + "}";
  (void)app.emit(event, payload);
  // An AfterWrite takes a string, so the call would not compile for a bool; `if constexpr` drops
  // it from that instantiation.
  if constexpr (std::is_same_v<T, std::string>) {
    if (after) after(app, *stored);
  } else {
    (void)after;
  }
  return {};
}

// `member` names both the argument the command reads and the key in the broadcast payload. It and
// `event` are views that the handler keeps for as long as it is registered, so they must point to
// text that lives that long, such as literals or constants.
template <class Write, class Resolve>
void add_text_setter(ipc::CommandTable& table, std::string name, std::string_view member,
                     Write write, Resolve resolve, std::string_view event,
                     AfterWrite after = nullptr) {
  // The job gets its own copies of the captured functions and views before the coroutine suspends,
  // so the handler's captures are not read after the wait.
  table.add_async(
      std::move(name),
      [member, write, resolve, event, after](std::shared_ptr<Call> call) -> base::Task<Outcome> {
        auto value = call->args.required<std::string>(member);
        if (!value) co_return ipc::fail_text(value.error());
        shell::App& app = call->app;
        // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
        auto job = base::blocking([&app, value = std::move(*value), write, resolve, event, member,
                                   after]() -> Outcome {
          auto done =
              write_read_back_and_broadcast(app, value, write, resolve, event, member, after);
          // The error is already a JSON error object here and passes through unwrapped; an
          // unreadable argument, in contrast, is plain text and goes through fail_text above.
          if (!done) return std::unexpected(std::move(done.error()));
          return std::string("null");
        });
        co_return co_await std::move(job);
      });
}

// The counterpart for switches. The command's contract decodes the request and the reply stays
// typed, so no JSON text is built for the answer. The payload key is "enabled" for every switch,
// which leaves the event name to tell listeners which one changed.
void add_bool_setter(ipc::CommandTable& table, settings_contract::BoolSetter command,
                     WriteBool write, ResolveBool resolve, std::string_view event) {
  table.add(command, [write, resolve, event](std::shared_ptr<Call> call,
                                             settings_contract::EnabledRequest request)
                         -> base::Task<Reply<void>> {
    shell::App& app = call->app;
    auto job = base::blocking([&app, enabled = request.enabled, write, resolve, event] {
      return write_read_back_and_broadcast(app, enabled, write, resolve, event, "enabled");
    });
    co_return co_await std::move(job);
  });
}

// Registered by name with an untyped Outcome, so the job has to encode the resolved text as JSON
// itself.
template <class Resolve>
void add_text_getter(ipc::CommandTable& table, std::string name, Resolve resolve) {
  table.add_async(std::move(name), [resolve](std::shared_ptr<Call> call) -> base::Task<Outcome> {
    shell::App& app = call->app;
    auto job = base::blocking([&app, resolve]() -> Outcome {
      auto value = resolve(app);
      if (!value) return std::unexpected(ipc::error_object_json(value.error()));
      return json_of(*value);
    });
    co_return co_await std::move(job);
  });
}

// Returns the plain bool, since this kind of registration takes a typed reply.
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

// One switch. `resolve` serves the getter and also the read-back in the setter, so a page that
// asks and a page that listens see the value by the same route.
struct BoolPreference {
  const settings_contract::BoolGetter* getter;  // null: read through another command
  settings_contract::BoolSetter setter;
  ResolveBool resolve;
  WriteBool write;
  std::string_view event;
};

// One text preference. Its commands are registered by plain name, and `after` stays null unless a
// change must reach something beyond the broadcast.
struct TextPreference {
  const char* getter;
  const char* setter;
  std::string_view member;
  ResolveText resolve;
  WriteText write;
  std::string_view event;
  AfterWrite after = nullptr;
};

}  // namespace

void register_preference_settings_commands(ipc::CommandTable& table) {
  namespace s = settings;
  namespace e = events;
  // The rows are needed during registration only: the handlers copy the names, functions and views
  // out of them, so these local arrays may go when the function returns.
  const TextPreference texts[] = {
      {"settings_get_theme", "settings_set_theme", "theme", s::resolve_theme, s::write_theme,
       e::kThemeChanged},
      {"settings_get_language", "settings_set_language", "language", s::resolve_language,
       s::write_language, e::kLanguageChanged, apply_language},
      {"settings_get_thread_list_mode", "settings_set_thread_list_mode", "mode",
       s::resolve_thread_list_mode, s::write_thread_list_mode, e::kThreadListModeChanged},
  };
  for (const auto& p : texts) {
    add_text_getter(table, p.getter, p.resolve);
    add_text_setter(table, p.setter, p.member, p.write, p.resolve, p.event, p.after);
  }
  namespace c = settings_contract;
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
    // The two notification switches have a null getter and get a setter alone.
    if (p.getter) add_bool_getter(table, *p.getter, p.resolve);
    add_bool_setter(table, p.setter, p.write, p.resolve, p.event);
  }
  // The thread layout has one form; no preference stands behind it.
  table.add(c::kGetThreadLayoutMode,
            [](std::shared_ptr<Call>, ipc::NoArgs) -> base::Task<Reply<std::string>> {
              co_return std::string("stacking");
            });
}

}  // namespace app::commands
