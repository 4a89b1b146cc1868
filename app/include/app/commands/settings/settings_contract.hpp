/*
 * Fixes at compile time the name, argument type and answer type of each preference command, and
 * the JSON form those types travel in. A getter takes ipc::NoArgs and answers a value; a setter
 * takes a request record and answers void, and the new value reaches the windows as a payload
 * record under a change event. Code that needs the whole set walks it with for_each_command and
 * for_each_event_payload, so an entry left out there is not seen by such code. The Codec
 * specializations at the end must be declared before anything instantiates a Codec for these
 * types.
 */
#pragma once
// The typed contract of the user's preferences: each getter answers the resolved value, each
// setter takes the new one and answers null once it is stored and broadcast to every window
// (the event's payload is the read-back value under the setter's key).

#include <string>

#include "app/commands/account/session_contract.hpp"
#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"

namespace app::commands::settings_contract {

// Device comes first and is also the default in ThemePayload. The enumerator's number stays
// internal: in JSON the value is the text its Codec pairs with it, so a new enumerator needs an
// entry in that `texts` array as well.
enum class Theme { Device, Light, Dark };
enum class Language { En, ZhCn };
enum class ThreadListMode { Panel, QuickEntry };

// The setters take any text: what is not one of the values reads as the default ("zh-TW" is
// "zh-CN", anything else not Chinese "en").
struct ThemeRequest {
  // Held as text rather than as Theme, so that a word outside the three values gets past decoding
  // and can still be turned into the default instead of failing the call.
  std::string theme;
};
struct LanguageRequest {
  // The text sent and the text broadcast can differ: a request with "zh-TW" is resolved to
  // Language::ZhCn, and LanguagePayload then carries "zh-CN".
  std::string language;
};
struct ThreadListModeRequest {
  std::string mode;
};

// Carries the enum where ThemeRequest carries free text, so a window that listens to the change
// event sees one of the three known values whatever the setter was given.
struct ThemePayload {
  Theme theme = Theme::Device;
};
struct LanguagePayload {
  Language language = Language::En;
};
struct ThreadListModePayload {
  ThreadListMode mode = ThreadListMode::Panel;
};
// Does not say which switch changed: one record serves all the on/off events, and only the event's
// name tells them apart.
struct EnabledPayload {
  bool enabled = false;
};
// A custom server: its switch and its address as stored (empty for none). The getters answer it,
// the setters take it, and the change events carry the stored one.
struct CustomHomeserver {
  bool enabled = false;
  std::string homeserver;
};
// The same pair as CustomHomeserver under another key, `server`. The meeting and the Minutes
// commands share it, so a field added here changes both.
struct CustomServer {
  bool enabled = false;
  std::string server;
};

using EnabledRequest = session_contract::EnabledRequest;
using BoolGetter = ipc::TypedCommand<ipc::NoArgs, bool>;
using BoolSetter = ipc::TypedCommand<EnabledRequest, void>;

// A getter answers the bare boolean, while its setter takes the boolean inside EnabledRequest and
// the event carries it inside EnabledPayload. `inline constexpr` gives one object per command
// however many translation units include the header.
inline constexpr BoolGetter kGetEnterForNewline{"settings_get_enter_for_newline"};
inline constexpr BoolSetter kSetEnterForNewline{"settings_set_enter_for_newline"};
inline constexpr BoolGetter kGetLegacyMessengerDiscovery{"settings_get_legacy_messenger_discovery"};
inline constexpr BoolSetter kSetLegacyMessengerDiscovery{"settings_set_legacy_messenger_discovery"};
inline constexpr BoolGetter kGetWorkspaceGroupAutoInit{"settings_get_workspace_group_auto_init"};
inline constexpr BoolSetter kSetWorkspaceGroupAutoInit{"settings_set_workspace_group_auto_init"};
inline constexpr BoolGetter kGetShowAgentThreadStageConclusions{
    "settings_get_show_agent_thread_stage_conclusions"};
inline constexpr BoolSetter kSetShowAgentThreadStageConclusions{
    "settings_set_show_agent_thread_stage_conclusions"};
// Read through the notification state's command.
inline constexpr BoolSetter kSetMessageNotificationsEnabled{
    "settings_set_message_notifications_enabled"};
inline constexpr BoolSetter kSetAgentMessageNotificationsEnabled{
    "settings_set_agent_message_notifications_enabled"};
// Answers the bare enum, for example "dark", whereas the change event wraps the same value as
// {"theme":"dark"}. Code that handles both has to unwrap only the event.
inline constexpr ipc::TypedCommand<ipc::NoArgs, Theme> kGetTheme{"settings_get_theme"};
inline constexpr ipc::TypedCommand<ThemeRequest, void> kSetTheme{"settings_set_theme"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, Language> kGetLanguage{"settings_get_language"};
inline constexpr ipc::TypedCommand<LanguageRequest, void> kSetLanguage{"settings_set_language"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, ThreadListMode> kGetThreadListMode{
    "settings_get_thread_list_mode"};
inline constexpr ipc::TypedCommand<ThreadListModeRequest, void> kSetThreadListMode{
    "settings_set_thread_list_mode"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, CustomHomeserver> kGetCustomHomeserver{
    "settings_get_custom_homeserver"};
// The argument is the very record the getter answers, and it is sent whole. To flip `enabled` and
// keep the address, a caller has to send the address back too, since an empty string means that
// there is none.
inline constexpr ipc::TypedCommand<CustomHomeserver, void> kSetCustomHomeserver{
    "settings_set_custom_homeserver"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, CustomServer> kGetCustomMeetingServer{
    "settings_get_custom_meeting_server"};
inline constexpr ipc::TypedCommand<CustomServer, void> kSetCustomMeetingServer{
    "settings_set_custom_meeting_server"};
// The family has neither a setter nor a change event for this value. A window that shows it has to
// ask again, for instance after a dev mode change, which moves the Minutes backend.
inline constexpr ipc::TypedCommand<ipc::NoArgs, CustomServer> kGetCustomMinutesServer{
    "settings_get_custom_minutes_server"};
inline constexpr BoolGetter kGetDevMode{"settings_get_dev_mode"};
// Switching it moves the Minutes backend and, switched off, the custom meeting server with it.
inline constexpr BoolSetter kSetDevMode{"settings_set_dev_mode"};
// The thread layout has one form.
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::string> kGetThreadLayoutMode{
    "settings_get_thread_layout_mode"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // The commands have different TypedCommand types, so `visit` must be callable with each of them,
  // as a generic lambda is. It is called as an lvalue and not forwarded, because it is used again
  // on the next line and must not be moved from.
  visit(kGetEnterForNewline);
  visit(kSetEnterForNewline);
  visit(kGetLegacyMessengerDiscovery);
  visit(kSetLegacyMessengerDiscovery);
  visit(kGetWorkspaceGroupAutoInit);
  visit(kSetWorkspaceGroupAutoInit);
  visit(kGetShowAgentThreadStageConclusions);
  visit(kSetShowAgentThreadStageConclusions);
  visit(kSetMessageNotificationsEnabled);
  visit(kSetAgentMessageNotificationsEnabled);
  // A getter without a setter, and one that answers a plain string instead of an enum with a Codec
  // of its own.
  visit(kGetThreadLayoutMode);
  visit(kGetTheme);
  visit(kSetTheme);
  visit(kGetLanguage);
  visit(kSetLanguage);
  visit(kGetThreadListMode);
  visit(kSetThreadListMode);
  visit(kGetCustomHomeserver);
  visit(kSetCustomHomeserver);
  visit(kGetCustomMeetingServer);
  visit(kSetCustomMeetingServer);
  visit(kGetCustomMinutesServer);
  visit(kGetDevMode);
  visit(kSetDevMode);
}

// Calls `visit` with the events::EventPayload of each preference's change event.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  using events::EventPayload;
  namespace e = events;
  // The template argument ties an event's name to the record it carries, so it has to be the type
  // that the matching setter broadcasts. As the types differ, `visit` must accept any
  // EventPayload<T>.
  visit(EventPayload<ThemePayload>{e::kThemeChanged});
  visit(EventPayload<LanguagePayload>{e::kLanguageChanged});
  visit(EventPayload<ThreadListModePayload>{e::kThreadListModeChanged});
  visit(EventPayload<CustomHomeserver>{e::kCustomHomeserverChanged});
  visit(EventPayload<CustomServer>{e::kCustomMeetingServerChanged});
  // These events share one payload type, so a loop over the names is enough. There is one name for
  // each BoolSetter of the family; a new switch needs its event here and its commands in
  // for_each_command.
  for (std::string_view name :
       {e::kEnterForNewlineChanged, e::kLegacyMessengerDiscoveryChanged,
        e::kWorkspaceGroupAutoInitChanged, e::kShowAgentThreadStageConclusionsChanged,
        e::kMessageNotificationsEnabledChanged, e::kAgentMessageNotificationsEnabledChanged,
        e::kDevModeChanged}) {
    visit(EventPayload<EnabledPayload>{name});
  }
}

}  // namespace app::commands::settings_contract

namespace base::json {

template <>
struct Codec<app::commands::settings_contract::Theme>
    : UnitEnum<app::commands::settings_contract::Theme> {
  using E = app::commands::settings_contract::Theme;
  static constexpr std::string_view name = "ThemeSetting";
  // Enumerators and texts are paired one by one, so reordering Theme leaves the JSON unchanged.
  // Changing a text changes what the front end sends and receives.
  static constexpr std::array texts = {text(E::Device, "device"), text(E::Light, "light"),
                                       text(E::Dark, "dark")};
};
// Declares the instantiation without making it: one translation unit of the program has to hold
// the matching `template struct`, or uses of its non-inline members fail to link. The same holds
// for each `extern template` below.
extern template struct UnitEnum<app::commands::settings_contract::Theme>;

template <>
struct Codec<app::commands::settings_contract::Language>
    : UnitEnum<app::commands::settings_contract::Language> {
  using E = app::commands::settings_contract::Language;
  static constexpr std::string_view name = "Language";
  static constexpr std::array texts = {text(E::En, "en"), text(E::ZhCn, "zh-CN")};
};
extern template struct UnitEnum<app::commands::settings_contract::Language>;

template <>
struct Codec<app::commands::settings_contract::ThreadListMode>
    : UnitEnum<app::commands::settings_contract::ThreadListMode> {
  using E = app::commands::settings_contract::ThreadListMode;
  static constexpr std::string_view name = "ThreadListMode";
  // The texts are camel case, "quickEntry", unlike the enumerator's spelling, and "panel" is the
  // text of the payload's default.
  static constexpr std::array texts = {text(E::Panel, "panel"), text(E::QuickEntry, "quickEntry")};
};
extern template struct UnitEnum<app::commands::settings_contract::ThreadListMode>;

template <>
struct Codec<app::commands::settings_contract::ThemeRequest>
    : Record<app::commands::settings_contract::ThemeRequest> {
  using R = app::commands::settings_contract::ThemeRequest;
  static constexpr std::string_view name = "ThemeRequest";
  // The string is the JSON key and the member pointer says where its value lives. Renaming the C++
  // member is checked by the compiler; renaming the key breaks callers without any compile error.
  static constexpr auto fields = Fields{field("theme", &R::theme)};
};
extern template struct Record<app::commands::settings_contract::ThemeRequest>;

template <>
struct Codec<app::commands::settings_contract::LanguageRequest>
    : Record<app::commands::settings_contract::LanguageRequest> {
  using R = app::commands::settings_contract::LanguageRequest;
  static constexpr std::string_view name = "LanguageRequest";
  static constexpr auto fields = Fields{field("language", &R::language)};
};
extern template struct Record<app::commands::settings_contract::LanguageRequest>;

template <>
struct Codec<app::commands::settings_contract::ThreadListModeRequest>
    : Record<app::commands::settings_contract::ThreadListModeRequest> {
  using R = app::commands::settings_contract::ThreadListModeRequest;
  static constexpr std::string_view name = "ThreadListModeRequest";
  static constexpr auto fields = Fields{field("mode", &R::mode)};
};
extern template struct Record<app::commands::settings_contract::ThreadListModeRequest>;

template <>
struct Codec<app::commands::settings_contract::ThemePayload>
    : Record<app::commands::settings_contract::ThemePayload> {
  using R = app::commands::settings_contract::ThemePayload;
  static constexpr std::string_view name = "ThemePayload";
  // The same key as in ThemeRequest, but the member is the enum, so its value goes through the
  // Theme codec above.
  static constexpr auto fields = Fields{field("theme", &R::theme)};
};
extern template struct Record<app::commands::settings_contract::ThemePayload>;

template <>
struct Codec<app::commands::settings_contract::LanguagePayload>
    : Record<app::commands::settings_contract::LanguagePayload> {
  using R = app::commands::settings_contract::LanguagePayload;
  static constexpr std::string_view name = "LanguagePayload";
  static constexpr auto fields = Fields{field("language", &R::language)};
};
extern template struct Record<app::commands::settings_contract::LanguagePayload>;

template <>
struct Codec<app::commands::settings_contract::ThreadListModePayload>
    : Record<app::commands::settings_contract::ThreadListModePayload> {
  using R = app::commands::settings_contract::ThreadListModePayload;
  static constexpr std::string_view name = "ThreadListModePayload";
  static constexpr auto fields = Fields{field("mode", &R::mode)};
};
extern template struct Record<app::commands::settings_contract::ThreadListModePayload>;

template <>
struct Codec<app::commands::settings_contract::EnabledPayload>
    : Record<app::commands::settings_contract::EnabledPayload> {
  using R = app::commands::settings_contract::EnabledPayload;
  static constexpr std::string_view name = "EnabledPayload";
  static constexpr auto fields = Fields{field("enabled", &R::enabled)};
};
extern template struct Record<app::commands::settings_contract::EnabledPayload>;

template <>
struct Codec<app::commands::settings_contract::CustomHomeserver>
    : Record<app::commands::settings_contract::CustomHomeserver> {
  using R = app::commands::settings_contract::CustomHomeserver;
  static constexpr std::string_view name = "CustomHomeserver";
  // The address key is "homeserver" here and "server" in CustomServer, which is why the two
  // records are separate types with separate codecs.
  static constexpr auto fields =
      Fields{field("enabled", &R::enabled), field("homeserver", &R::homeserver)};
};
extern template struct Record<app::commands::settings_contract::CustomHomeserver>;

template <>
struct Codec<app::commands::settings_contract::CustomServer>
    : Record<app::commands::settings_contract::CustomServer> {
  using R = app::commands::settings_contract::CustomServer;
  static constexpr std::string_view name = "CustomServer";
  static constexpr auto fields = Fields{field("enabled", &R::enabled), field("server", &R::server)};
};
extern template struct Record<app::commands::settings_contract::CustomServer>;

}  // namespace base::json
